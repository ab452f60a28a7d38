// The members of a group or channel; its owner adds contacts and removes members here.
import { Crown, Megaphone, UserMinus, UserPlus, Users } from "lucide-react";
import { callCore } from "../../core/callCore";
import { initials } from "../../core/format";
import { Modal } from "../../ui/Modal";
import { TrustPill } from "../../ui/TrustPill";
import type { DialogProps } from "./dialogProps";
import { PeerName } from "../../ui/PeerName";

export interface GroupMember {
  account_id: string;
  name: string;
  owner: boolean;
  state: string;
}

export interface GroupInfo {
  id: string;
  name: string;
  kind: "group" | "channel";
  is_owner: boolean;
  members: GroupMember[];
}

const OWNER_ONLY = " Only the owner can add or remove people; the server cannot.";

export function GroupMembersDialog({ info, setInfo, onClose, ...p }: DialogProps & { info: GroupInfo; setInfo: (g: GroupInfo) => void; onClose: () => void }) {
  const change = async (patch: { add: string[] } | { remove: string[] }, successText: string) => {
    const changed = await p.run(async () => {
      await callCore("update_group", { id: info.id, ...patch });
      return true;
    }, successText);
    if (changed) {
      try {
        setInfo(await callCore<GroupInfo>("group_info", { id: info.id }));
      } catch {
        return;
      }
    }
    p.refresh();
  };
  const memberIds = new Set(info.members.map((m) => m.account_id));
  const others = info.is_owner ? p.contacts.filter((c) => !memberIds.has(c.account_id)) : [];
  const listStyle = (maxHeight: number) => ({ boxShadow: "none", maxHeight, overflowY: "auto" as const });
  return (
    <Modal onClose={onClose}>
      <h3>
        {info.kind === "channel" ? <Megaphone size={16} /> : <Users size={16} />} <PeerName name={info.name} />
      </h3>
      <p className="muted" style={{ marginTop: 0 }}>
        {info.kind === "channel"
          ? "Only the owner posts. Each post is encrypted once to a channel key that is replaced whenever someone is removed."
          : "Every message is encrypted separately to each member's devices."}
        {OWNER_ONLY}
      </p>
      <div className="list card" style={listStyle(260)}>
        {info.members.map((m) => (
          <div key={m.account_id} className="item">
            <div className="avatar">{initials(m.name)}</div>
            <span className="grow">
              <PeerName name={m.name} />{" "}
              {m.owner && (
                <span className="faint">
                  <Crown size={12} /> owner
                </span>
              )}
            </span>
            {m.name !== "You" && <TrustPill state={m.state} />}
            {info.is_owner && !m.owner && (
              <button className="btn sm ghost" aria-label={`Remove ${m.name}`} onClick={() => change({ remove: [m.account_id] }, `Removed ${m.name}`)}>
                <UserMinus size={14} />
              </button>
            )}
          </div>
        ))}
      </div>
      {others.length > 0 && (
        <>
          <h4 style={{ marginBottom: 6 }}>Add people</h4>
          <div className="list card" style={listStyle(180)}>
            {others.map((c) => (
              <div key={c.account_id} className="item">
                <div className="avatar">{initials(c.username)}</div>
                <span className="grow"><PeerName name={c.username} /></span>
                <button className="btn sm" onClick={() => change({ add: [c.account_id] }, `Added ${c.username}`)}>
                  <UserPlus size={14} /> Add
                </button>
              </div>
            ))}
          </div>
        </>
      )}
    </Modal>
  );
}
