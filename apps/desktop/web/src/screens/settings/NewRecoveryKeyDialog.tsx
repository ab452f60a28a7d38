// Shows a new recovery key once. The old key stopped working when this one was made and
// this dialog holds the only copy, so it closes only when the user says it is saved: a
// press on the backdrop does nothing.
import { Modal } from "../../ui/Modal";

export function NewRecoveryKeyDialog({ recoveryKey, onSaved }: { recoveryKey: string; onSaved: () => void }) {
  return (
    <Modal>
      <h2>Your new recovery key</h2>
      <p className="muted">Save it now. Your previous recovery key no longer works.</p>
      <div className="code" aria-label="Recovery key">
        {recoveryKey}
      </div>
      <button className="btn primary" style={{ marginTop: 14 }} onClick={onSaved}>
        I've saved it
      </button>
    </Modal>
  );
}
