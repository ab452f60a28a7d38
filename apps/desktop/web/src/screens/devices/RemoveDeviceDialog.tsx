// Confirms removing another device of the account. The page always gives the reason
// "lost": it cannot know more, and the core treats every reason alike apart from the record.
import { callCore } from "../../core/callCore";
import { Modal } from "../../ui/Modal";
import { runWithToast } from "../../ui/toast";
import type { DeviceRecord } from "./deviceRecords";

export function RemoveDeviceDialog({ device, onClose, onRemoved }: { device: DeviceRecord; onClose: () => void; onRemoved: () => void }) {
  const { busy, run } = runWithToast();
  const remove = async () => {
    if (await run(() => callCore("revoke_device", { id: device.id, reason: "lost" }))) onRemoved();
  };
  return (
    <Modal onClose={onClose}>
      <h2>Remove "{device.name}"?</h2>
      <p className="muted">
        This device will be signed out and won't be able to receive or decrypt anything new. Your contacts' apps will be told it was removed. Files already on that device can't be erased remotely.
      </p>
      <div className="row" style={{ marginTop: 16 }}>
        <button className="btn" onClick={onClose}>
          Cancel
        </button>
        <button className="btn danger" disabled={busy} onClick={remove}>
          {busy ? "Removing…" : "Remove device"}
        </button>
      </div>
    </Modal>
  );
}
