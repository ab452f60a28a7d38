import { useState, type FormEvent } from "react";
import { Lock } from "lucide-react";
import { callCore } from "../core/callCore";
import { Field } from "../ui/Field";
import { Wordmark } from "../ui/Logo";
import { runWithToast } from "../ui/toast";

export function UnlockScreen({ onDone }: { onDone: () => void }) {
  const [passphrase, setPassphrase] = useState("");
  const { busy, run } = runWithToast();
  const disabled = busy || passphrase === "";
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (disabled) return;
    if (await run(() => callCore("unlock", { passphrase }))) onDone();
  };
  return (
    <div className="onboard">
      <form className="card" onSubmit={submit}>
        <div className="row" style={{ marginBottom: 22 }}>
          <Wordmark height={32} />
          <span className="brand-sub">
            <Lock size={11} /> Locked
          </span>
        </div>
        <h2>Unlock this device</h2>
        <div className="sub" style={{ marginBottom: 18 }}>
          Your post-quantum keys are encrypted on this device. Enter your device passphrase to unlock them.
        </div>
        <Field label="Device passphrase" type="password" autoFocus value={passphrase} onValue={setPassphrase} />
        <button className="btn primary" type="submit" disabled={disabled} style={{ width: "100%" }}>
          {busy ? "Unlocking…" : "Unlock"}
        </button>
      </form>
    </div>
  );
}
