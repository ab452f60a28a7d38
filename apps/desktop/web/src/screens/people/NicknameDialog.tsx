// Sets the private nickname of a contact; an empty one brings back the username.
import { useState } from "react";
import { callCore } from "../../core/callCore";
import { Modal } from "../../ui/Modal";
import { runWithToast } from "../../ui/toast";
import type { Contact } from "./contactRecords";

export function NicknameDialog({ contact, onClose }: { contact: Contact; onClose: () => void }) {
  const [name, setName] = useState(contact.display_name ?? "");
  const { busy, run } = runWithToast();
  const save = async () => {
    if (busy) return;
    const done = await run(() => callCore("rename_contact", { account_id: contact.account_id, name }));
    if (done !== undefined) onClose();
  };
  return (
    <Modal onClose={onClose}>
      <h2>Nickname for {contact.username}</h2>
      <p className="muted">A name only you see. Leave it empty to show their username ({contact.username}).</p>
      <input
        className="input"
        aria-label="Nickname"
        autoFocus
        maxLength={64}
        placeholder={contact.username}
        value={name}
        onChange={(e) => setName(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") void save();
        }}
      />
      <div className="row" style={{ marginTop: 16 }}>
        <button className="btn" onClick={onClose}>
          Cancel
        </button>
        <button className="btn primary" disabled={busy} onClick={save}>
          Save
        </button>
      </div>
    </Modal>
  );
}
