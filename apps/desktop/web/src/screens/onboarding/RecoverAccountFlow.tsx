import { useState, type FormEvent } from "react";
import { callCore } from "../../core/callCore";
import { defaultDeviceName } from "../../core/deviceName";
import { serverOrigin } from "../../core/env";
import { Field, FieldRow } from "../../ui/Field";
import { runWithToast } from "../../ui/toast";
import { BackButton } from "./BackButton";

export function RecoverAccountFlow({ onDone, onBack }: { onDone: () => void; onBack: () => void }) {
  const [form, setForm] = useState(() => ({
    server: serverOrigin,
    username: "",
    recovery_code: "",
    device_name: defaultDeviceName(),
    passphrase: "",
    revoke_others: true,
  }));
  const { busy, run } = runWithToast();
  const set = (field: "username" | "recovery_code" | "device_name" | "passphrase") => (value: string) => setForm((f) => ({ ...f, [field]: value }));
  // The core checks the key's form itself and names what is wrong with it.
  const enabled = !busy && form.username !== "" && form.recovery_code.length >= 50 && form.passphrase.length >= 8;
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!enabled) return;
    if ((await run(() => callCore("recover", form))) !== undefined) onDone();
  };
  return (
    <form className="card" onSubmit={submit}>
      <BackButton onBack={onBack} />
      <h2>Recover your account</h2>
      <p className="sub">Enter the recovery key you saved when you created your account.</p>
      <Field label="Email or username" identity value={form.username} onValue={set("username")} />
      <FieldRow label="Recovery key">
        {(id) => (
          <textarea
            id={id}
            className="input mono"
            rows={3}
            placeholder="XXXX-XXXX-…"
            autoCapitalize="off"
            autoCorrect="off"
            spellCheck={false}
            value={form.recovery_code}
            onChange={(e) => set("recovery_code")(e.target.value)}
          />
        )}
      </FieldRow>
      <Field label="Name this device" value={form.device_name} onValue={set("device_name")} />
      <Field label="New device passphrase" type="password" value={form.passphrase} onValue={set("passphrase")} />
      <label className="check">
        <input type="checkbox" checked={form.revoke_others} onChange={(e) => setForm((f) => ({ ...f, revoke_others: e.target.checked }))} />
        <span>Sign out and revoke all my other devices (recommended if a device was lost or stolen)</span>
      </label>
      <button className="btn primary" type="submit" disabled={!enabled} style={{ width: "100%" }}>
        {busy ? "Recovering…" : "Recover account"}
      </button>
    </form>
  );
}
