// The manager's side of adding a device: compare the code the new device shows, then
// approve (optionally with the account key) or reject.
import { TriangleAlert } from "lucide-react";
import { useState } from "react";
import { callCore } from "../../core/callCore";
import { Modal } from "../../ui/Modal";
import { runWithToast } from "../../ui/toast";
import { canApprove, type PendingRequest } from "./deviceRecords";

export function EnrollmentReviewDialog({ request, onClose }: { request: PendingRequest; onClose: () => void }) {
  const [allowManage, setAllowManage] = useState(true);
  const { busy, run } = runWithToast();
  const reject = async () => {
    await run(() => callCore("reject_enrollment", { id: request.id }), "Request rejected");
    onClose();
  };
  const approve = async () => {
    const done = await run(() => callCore("approve_enrollment", { id: request.id, manager: allowManage }), "Device added");
    if (done) onClose();
  };
  return (
    <Modal onClose={onClose}>
      <h2>Add "{request.device_name}"?</h2>
      {request.warning ? (
        <div className="banner bad">
          <TriangleAlert size={18} />
          <div>{request.warning}</div>
        </div>
      ) : request.code ? (
        <>
          <p className="muted">Check that the new device shows exactly this code:</p>
          <div className="code" style={{ fontSize: 28 }}>
            {request.code}
          </div>
        </>
      ) : (
        <p className="muted">Waiting for the new device to show its code. Keep this open — it updates automatically.</p>
      )}
      <label className="check">
        <input type="checkbox" checked={allowManage} onChange={(e) => setAllowManage(e.target.checked)} />
        <span> Allow this device to add and remove devices (it will hold your account key)</span>
      </label>
      <div className="row">
        <button className="btn danger" disabled={busy} onClick={reject}>
          Codes don't match — reject
        </button>
        <button className="btn primary" disabled={busy || !canApprove(request)} onClick={approve}>
          {busy ? "Adding…" : "Codes match — add device"}
        </button>
      </div>
    </Modal>
  );
}
