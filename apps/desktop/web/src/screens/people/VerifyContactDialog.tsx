// Verifying a contact: compare safety numbers or check a pasted code; for a contact whose
// credentials changed, accept the new ones after confirming another way.
import { useEffect, useState } from "react";
import { callCore } from "../../core/callCore";
import { showAlert } from "../../core/native";
import { Modal } from "../../ui/Modal";
import { runWithToast } from "../../ui/toast";
import type { Contact } from "./contactRecords";

function AcceptChangedIdentity({ contact, onClose }: { contact: Contact; onClose: () => void }) {
  const { busy, run } = runWithToast();
  const accept = async () => {
    const done = await run(() => callCore("accept_identity", { account_id: contact.account_id }), "New credentials accepted — verify them next");
    if (done !== undefined) onClose();
  };
  return (
    <Modal onClose={onClose}>
      <h2>{contact.username}'s security credentials changed</h2>
      <p className="muted">
        This can happen if they recovered their account or reinstalled — or if someone is trying to impersonate them. Contact them another way before continuing.
      </p>
      <div className="row">
        <button className="btn" onClick={onClose}>
          Not now
        </button>
        <button className="btn danger" disabled={busy} onClick={accept}>
          I've confirmed with them — accept
        </button>
      </div>
    </Modal>
  );
}

function CompareCodes({ contact, onClose }: { contact: Contact; onClose: () => void }) {
  const [safetyNumber, setSafetyNumber] = useState("");
  const [pasted, setPasted] = useState("");
  const { busy, run } = runWithToast();
  useEffect(() => {
    let shown = true;
    callCore<{ safety_number: string }>("safety_number", { account_id: contact.account_id }).then(
      (r) => shown && typeof r?.safety_number === "string" && setSafetyNumber(r.safety_number),
      () => {},
    );
    return () => {
      shown = false;
    };
  }, [contact.account_id]);
  const check = async () => {
    const code = pasted !== "" ? pasted : safetyNumber;
    const reply = await run(() => callCore<{ verified: boolean }>("verify_contact", { account_id: contact.account_id, code }));
    if (!reply) return;
    if (reply.verified === true) onClose();
    else await showAlert("The codes don't match. Don't share sensitive information until this is resolved.");
  };
  return (
    <Modal onClose={onClose}>
      <h2>Verify {contact.username}</h2>
      <p className="muted">
        Compare these numbers with the ones on {contact.username}'s screen — in person or on a call. If they match, your conversation can't be intercepted.
      </p>
      <div className="safety" aria-label="Safety number">
        {safetyNumber
          .split(" ")
          .filter(Boolean)
          .map((group, i) => (
            <span key={i}>{group}</span>
          ))}
      </div>
      <div className="field" style={{ marginTop: 14 }}>
        <label htmlFor="verify-code">Or paste their code / scanned QR link</label>
        <input
          id="verify-code"
          className="input mono"
          placeholder="vova://verify?… or 60 digits"
          autoCapitalize="off"
          autoCorrect="off"
          spellCheck={false}
          value={pasted}
          onChange={(e) => setPasted(e.target.value)}
        />
      </div>
      <div className="row">
        <button className="btn" onClick={onClose}>
          Cancel
        </button>
        <button className="btn primary" disabled={busy} onClick={check}>
          {pasted !== "" ? "Check code" : "They match"}
        </button>
      </div>
    </Modal>
  );
}

export function VerifyContactDialog({ contact, onClose }: { contact: Contact; onClose: () => void }) {
  return contact.state === "credential_changed" ? <AcceptChangedIdentity contact={contact} onClose={onClose} /> : <CompareCodes contact={contact} onClose={onClose} />;
}
