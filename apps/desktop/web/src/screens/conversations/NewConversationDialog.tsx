// Starts a direct conversation with one contact, or creates a group or channel of the
// ticked contacts.
import { Megaphone, MessageCircle, Users } from "lucide-react";
import { callCore } from "../../core/callCore";
import { initials } from "../../core/format";
import { LevelSelector } from "../../policy/LevelSelector";
import { Modal } from "../../ui/Modal";
import { TrustPill } from "../../ui/TrustPill";
import { contactName, type ConversationKind } from "../messages/views";
import { createLabel, toggled, type DialogProps, type NewConversationFields } from "./dialogProps";

const KINDS: [ConversationKind, typeof MessageCircle, string][] = [
  ["direct", MessageCircle, " Direct"],
  ["group", Users, " Group"],
  ["channel", Megaphone, " Channel"],
];

export function NewConversationDialog({
  fields,
  setFields,
  onClose,
  ...p
}: DialogProps & {
  fields: NewConversationFields;
  setFields: (f: NewConversationFields) => void;
  // `clear` tells whether name and ticked members are cleared as the dialog closes.
  onClose: (clear: boolean) => void;
}) {
  const { kind, name, ticked } = fields;
  const many = kind !== "direct";
  const startDirect = async (account_id: string) => {
    const reply = await p.run(() => callCore<{ conv: string }>("start_direct", { account_id }));
    if (!reply) return;
    p.select(reply.conv);
    onClose(false);
    p.refresh();
  };
  const create = async () => {
    const args = { name, kind, members: ticked, level: fields.channelLevel };
    const reply = await p.run(() => callCore<{ conv: string }>("create_group", args));
    if (!reply) return;
    p.select(reply.conv);
    onClose(true);
    p.refresh();
  };
  let content;
  if (p.contacts.length === 0) {
    content = (
      <>
        <p className="muted">Add someone in People first.</p>
        <button className="btn" onClick={() => p.nav("people")}>
          Go to People
        </button>
      </>
    );
  } else {
    content = (
      <>
        <div className="seg" style={{ marginBottom: 12 }}>
          {KINDS.map(([k, Icon, text]) => (
            <button key={k} className={k === kind ? "on" : undefined} onClick={() => setFields({ ...fields, kind: k })}>
              <Icon size={14} />
              {text}
            </button>
          ))}
        </div>
        {many && (
          <>
            <label className="label" htmlFor="gname">
              {kind === "channel" ? "Channel name" : "Group name"}
            </label>
            <input
              id="gname"
              className="input"
              maxLength={100}
              value={name}
              placeholder={kind === "channel" ? "e.g. Company announcements" : "e.g. Project Atlas"}
              onChange={(e) => setFields({ ...fields, name: e.target.value })}
            />
            {kind === "channel" && (
              <div style={{ margin: "10px 0" }}>
                <div className="faint" style={{ marginBottom: 6 }}>
                  Channel encryption strength
                </div>
                <LevelSelector value={fields.channelLevel} onChange={(id) => setFields({ ...fields, channelLevel: id })} />
              </div>
            )}
            <div className="faint" style={{ margin: "10px 0 6px" }}>
              Members
            </div>
          </>
        )}
        <div className="list card" style={{ boxShadow: "none", maxHeight: 280, overflowY: "auto" }}>
          {p.contacts.map((c) => (
            <div
              key={c.account_id}
              className="item click"
              onClick={() => (many ? setFields({ ...fields, ticked: toggled(ticked, c.account_id) }) : void startDirect(c.account_id))}
            >
              {many && <input type="checkbox" readOnly checked={ticked.includes(c.account_id)} aria-label={`Include ${contactName(c)}`} />}
              <div className="avatar">{initials(contactName(c))}</div>
              <span className="grow">{contactName(c)}</span>
              <TrustPill state={c.state} />
            </div>
          ))}
        </div>
        {many && (
          <button
            className="btn primary"
            style={{ marginTop: 14, width: "100%" }}
            disabled={p.busy || name.trim() === "" || ticked.length === 0}
            onClick={create}
          >
            {createLabel(kind, ticked.length)}
          </button>
        )}
      </>
    );
  }
  return (
    <Modal onClose={() => onClose(true)}>
      <h3>New conversation</h3>
      {content}
    </Modal>
  );
}
