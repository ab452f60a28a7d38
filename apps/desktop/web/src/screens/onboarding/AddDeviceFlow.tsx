import { useEffect, useState, type FormEvent } from "react";
import { callCore } from "../../core/callCore";
import { defaultDeviceName } from "../../core/deviceName";
import { serverOrigin } from "../../core/env";
import { Field } from "../../ui/Field";
import { runWithToast } from "../../ui/toast";
import { BackButton } from "./BackButton";
import { startEnrollmentWait } from "./enrollmentWait";

// The waiting card: polls until the other device approves. A final answer from the core
// (rejected, expired, identity mismatch) stops the wait and is shown on the card.
function EnrollmentWaitCard({ onDone }: { onDone: () => void }) {
  const [code, setCode] = useState("");
  const [finalError, setFinalError] = useState<string | null>(null);
  useEffect(
    () =>
      startEnrollmentWait(
        { code: () => callCore("enrollment_code"), complete: () => callCore("complete_enrollment") },
        { onCode: setCode, onDone, onFinalError: setFinalError },
      ),
    [],
  );
  return (
    <div className="card">
      <h2>Approve on another device</h2>
      <p className="sub">
        On a device that's already signed in, open <b>Devices → Pending requests</b> and check that it shows this code:
      </p>
      <div className="code" style={{ fontSize: 28 }} id="enrollment-code">
        {code || "Waiting for your other device…"}
      </div>
      {finalError !== null ? (
        <p role="alert" style={{ color: "var(--bad)", marginTop: 12 }}>
          {finalError}
        </p>
      ) : (
        <p className="faint" style={{ marginTop: 12 }}>
          {code ? "Only approve if the codes match exactly. This page continues automatically." : "The code appears once your other device opens the request."}
        </p>
      )}
    </div>
  );
}

export function AddDeviceFlow({ onDone, onBack, resume }: { onDone: () => void; onBack: () => void; resume: boolean }) {
  const [waiting, setWaiting] = useState(resume);
  const [form, setForm] = useState(() => ({ server: serverOrigin, username: "", password: "", device_name: defaultDeviceName(), passphrase: "" }));
  const { busy, run } = runWithToast();
  const set = (field: keyof typeof form) => (value: string) => setForm((f) => ({ ...f, [field]: value }));
  if (waiting) return <EnrollmentWaitCard onDone={onDone} />;
  const enabled = !busy && form.username !== "" && form.password !== "" && form.passphrase.length >= 8;
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!enabled) return;
    if ((await run(() => callCore("begin_enrollment", form))) !== undefined) setWaiting(true);
  };
  return (
    <form className="card" onSubmit={submit}>
      <BackButton onBack={onBack} />
      <h2>Add this device</h2>
      <p className="sub">This device will get its own keys. One of your existing devices approves it.</p>
      <Field label="Email or username" identity value={form.username} onValue={set("username")} />
      <Field label="Account password" type="password" value={form.password} onValue={set("password")} />
      <Field label="Device name" value={form.device_name} onValue={set("device_name")} />
      <Field label="New device passphrase" type="password" value={form.passphrase} onValue={set("passphrase")} />
      <button className="btn primary" type="submit" disabled={!enabled} style={{ width: "100%" }}>
        {busy ? "Requesting…" : "Request approval"}
      </button>
    </form>
  );
}
