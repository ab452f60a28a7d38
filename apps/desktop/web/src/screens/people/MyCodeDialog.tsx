// This account's own fingerprint and verification link, to hand to a contact over a
// channel both trust. The link is shown as text; no picture is drawn.
import type { Account } from "../../app/account";
import { Modal } from "../../ui/Modal";

export function MyCodeDialog({ account, onClose }: { account: Account; onClose: () => void }) {
  return (
    <Modal onClose={onClose}>
      <h2>Your verification code</h2>
      <p className="muted">Share this with a contact over a channel you trust, or let them scan it in person.</p>
      <dl className="kv">
        <dt>Identity fingerprint</dt>
        <dd className="mono">{account.fingerprint}</dd>
      </dl>
      <div className="code" aria-label="Verification link" style={{ fontSize: 12, wordBreak: "break-all", marginTop: 14 }}>
        {account.verification_uri}
      </div>
      <div className="row" style={{ marginTop: 14 }}>
        <button className="btn" onClick={onClose}>
          Done
        </button>
      </div>
    </Modal>
  );
}
