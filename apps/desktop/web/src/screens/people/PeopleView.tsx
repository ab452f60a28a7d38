// The People screen: the contacts with their trust state, adding one by username, a
// direct conversation, nicknames, verification and this account's own code.
import { MessageCircle, Pencil, QrCode, ShieldCheck, UserPlus, Users } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import type { Account } from "../../app/account";
import type { Nav } from "../../app/routes";
import { callCore, errorText } from "../../core/callCore";
import { initials } from "../../core/format";
import { EmptyState } from "../../ui/EmptyState";
import { runWithToast, toast } from "../../ui/toast";
import { TrustPill } from "../../ui/TrustPill";
import { addFailureText, alreadyAdded, contactLine, shownName, type Contact } from "./contactRecords";
import { MyCodeDialog } from "./MyCodeDialog";
import { NicknameDialog } from "./NicknameDialog";
import { VerifyContactDialog } from "./VerifyContactDialog";
import { PeerName } from "../../ui/PeerName";

function ContactRow({ contact, busy, onVerify, onRename, onMessage }: { contact: Contact; busy: boolean; onVerify: () => void; onRename: () => void; onMessage: () => void }) {
  const blocked = contact.state === "credential_changed" || contact.state === "warning";
  return (
    <div className="item">
      <div className="avatar">{initials(shownName(contact))}</div>
      <div className="grow">
        <div className="row">
          <b><PeerName name={shownName(contact)} /></b>
          <TrustPill state={contact.state} />
        </div>
        <div className="faint">{contactLine(contact)}</div>
      </div>
      {contact.state !== "verified" && (
        <button className="btn sm" onClick={onVerify}>
          <ShieldCheck size={14} /> {contact.state === "credential_changed" ? "Review" : "Verify"}
        </button>
      )}
      <button className="btn ghost sm" aria-label="Rename" title="Set a nickname" onClick={onRename}>
        <Pencil size={14} />
      </button>
      <button className="btn ghost sm" aria-label="Message" disabled={blocked || busy} onClick={onMessage}>
        <MessageCircle size={14} />
      </button>
    </div>
  );
}

export function PeopleView({ account, nav }: { account: Account; nav: Nav }) {
  const [contacts, setContacts] = useState<Contact[]>([]);
  const [adding, setAdding] = useState("");
  const [verifying, setVerifying] = useState<Contact | null>(null);
  const [renaming, setRenaming] = useState<Contact | null>(null);
  const [myCode, setMyCode] = useState(false);
  const { busy, run } = runWithToast();
  const shown = useRef(true);

  // A failed load keeps the list that is shown.
  const load = useCallback(() => {
    callCore<Contact[]>("contacts").then((list) => shown.current && Array.isArray(list) && setContacts(list), () => {});
  }, []);
  useEffect(() => {
    shown.current = true;
    load();
    return () => {
      shown.current = false;
    };
  }, [load]);

  const add = async () => {
    const name = adding.trim().toLowerCase();
    if (!name) return;
    if (alreadyAdded(contacts, name)) {
      toast(`${name} is already in your people`);
      return;
    }
    try {
      await callCore("add_contact", { username: name });
      toast(`Added ${name}`);
      setAdding("");
      load();
    } catch (e) {
      toast(addFailureText(name, errorText(e)), true);
    }
  };

  const message = async (contact: Contact) => {
    const reply = await run(() => callCore<{ conv: string }>("start_direct", { account_id: contact.account_id }));
    if (reply) nav("messages", { conv: reply.conv });
  };

  const closeDialog = (clear: (c: null) => void) => () => {
    clear(null);
    load();
  };

  return (
    <div className="page">
      <div className="page-head">
        <div>
          <h1>People</h1>
          <div className="sub">Verify someone once, in person or on a call, and Vozero will warn you if their security credentials ever change.</div>
        </div>
        <button className="btn" onClick={() => setMyCode(true)}>
          <QrCode size={15} /> My code
        </button>
      </div>
      <form
        className="row"
        style={{ marginBottom: 16, flexWrap: "nowrap" }}
        onSubmit={(e) => {
          e.preventDefault();
          void add();
        }}
      >
        <input
          className="input"
          placeholder="Add someone by email or username"
          aria-label="Add someone by email or username"
          autoCapitalize="off"
          autoCorrect="off"
          spellCheck={false}
          value={adding}
          onChange={(e) => setAdding(e.target.value)}
        />
        <button className="btn primary" type="submit" disabled={adding === "" || busy}>
          <UserPlus size={15} /> Add
        </button>
      </form>
      <div className="card">
        {contacts.length === 0 ? (
          <EmptyState icon={<Users size={20} />} title="No one here yet" line="Add the people you want to message or share files with." />
        ) : (
          <div className="list">
            {contacts.map((c) => (
              <ContactRow key={c.account_id} contact={c} busy={busy} onVerify={() => setVerifying(c)} onRename={() => setRenaming(c)} onMessage={() => void message(c)} />
            ))}
          </div>
        )}
      </div>
      {myCode && <MyCodeDialog account={account} onClose={() => setMyCode(false)} />}
      {renaming && <NicknameDialog contact={renaming} onClose={closeDialog(setRenaming)} />}
      {verifying && <VerifyContactDialog contact={verifying} onClose={closeDialog(setVerifying)} />}
    </div>
  );
}
