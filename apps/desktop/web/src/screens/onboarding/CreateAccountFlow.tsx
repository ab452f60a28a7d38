import { useState, type FormEvent, type ReactNode } from "react";
import { KeyRound, ShieldCheck } from "lucide-react";
import { callCore } from "../../core/callCore";
import { defaultDeviceName } from "../../core/deviceName";
import { serverOrigin } from "../../core/env";
import { Field } from "../../ui/Field";
import { runWithToast } from "../../ui/toast";
import { BackButton } from "./BackButton";

const STEPS = 7;

function StepBars({ step }: { step: number }) {
  return (
    <div className="steps" role="img" aria-label={`Step ${step} of ${STEPS}`}>
      {Array.from({ length: STEPS }, (_, i) => (
        <span key={i} className={i < step ? "on" : undefined} />
      ))}
    </div>
  );
}

// One step's card: a form whose submit (the main button or Enter in a field) runs the
// step's action only while the button is enabled.
function StepCard({ step, onBack, enabled, button, onNext, children }: {
  step: number;
  onBack?: () => void;
  enabled: boolean;
  button: string;
  onNext: () => void;
  children: ReactNode;
}) {
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (enabled) onNext();
  };
  return (
    <form className="card" onSubmit={submit}>
      <StepBars step={step} />
      {onBack && <BackButton onBack={onBack} />}
      {children}
      <button className="btn primary" type="submit" disabled={!enabled} style={{ width: "100%", marginTop: 8 }}>
        {button}
      </button>
    </form>
  );
}

// Clipboard refusals are ignored: the key is still on screen to be written down.
function copyText(text: string) {
  navigator.clipboard?.writeText(text).catch(() => {});
}

export function CreateAccountFlow({ onDone, onBack }: { onDone: () => void; onBack: () => void }) {
  const [step, setStep] = useState(1);
  const [form, setForm] = useState(() => ({
    server: serverOrigin,
    username: "",
    password: "",
    device_name: defaultDeviceName(),
    passphrase: "",
    passphrase2: "",
  }));
  const [recoveryKey, setRecoveryKey] = useState("");
  const [acknowledged, setAcknowledged] = useState(false);
  const { busy, run } = runWithToast();
  const set = (field: keyof typeof form) => (value: string) => setForm((f) => ({ ...f, [field]: value }));

  const create = async () => {
    const reply = await run(() => callCore<{ recovery_code: string }>("create_account", form));
    if (reply) {
      setRecoveryKey(reply.recovery_code);
      setStep(5);
    }
  };
  const acknowledge = async () => {
    if ((await run(() => callCore("ack_recovery"))) !== undefined) setStep(7);
  };

  switch (step) {
    case 1:
      return (
        <StepCard step={1} onBack={onBack} enabled={form.username.length >= 3 && form.password.length >= 12} button="Continue" onNext={() => setStep(2)}>
          <h2>Create your account</h2>
          <p className="sub">Your sign-in password protects access to the service. It never unlocks your encrypted data.</p>
          <Field label="Email or username" identity autoFocus autoComplete="username" value={form.username} onValue={set("username")} />
          <Field label="Password" type="password" autoComplete="new-password" value={form.password} onValue={set("password")} />
          <div className="faint" style={{ marginTop: -8, marginBottom: 14 }}>
            At least 12 characters. A passphrase of several words works well.
          </div>
        </StepCard>
      );
    case 2:
      return (
        <StepCard step={2} onBack={() => setStep(1)} enabled button="Create my identity" onNext={() => setStep(3)}>
          <div className="action" style={{ cursor: "default", marginBottom: 18 }}>
            <div className="ico">
              <KeyRound size={18} />
            </div>
            <div>
              <b>Your Vozero Identity</b>
              <span>A set of cryptographic keys, created on this device, that proves messages really come from you. Vozero never sees the private part.</span>
            </div>
          </div>
          <h2>Create your Vozero Identity</h2>
          <p className="sub">We'll generate post-quantum keys here on this device. This takes a moment and happens entirely offline.</p>
        </StepCard>
      );
    case 3:
      return (
        <StepCard step={3} onBack={() => setStep(2)} enabled={form.device_name.trim() !== ""} button="Continue" onNext={() => setStep(4)}>
          <h2>Name this device</h2>
          <p className="sub">Each of your devices gets its own keys, so you can remove one without affecting the others.</p>
          <Field label="Device name" autoFocus value={form.device_name} onValue={set("device_name")} />
        </StepCard>
      );
    case 4: {
      const mismatch = form.passphrase2 !== "" && form.passphrase2 !== form.passphrase;
      return (
        <StepCard
          step={4}
          onBack={() => setStep(3)}
          enabled={!busy && form.passphrase.length >= 8 && form.passphrase === form.passphrase2}
          button={busy ? "Creating keys and enrolling…" : "Create account"}
          onNext={create}
        >
          <h2>Protect this device</h2>
          <p className="sub">Your keys are stored encrypted on this device. Choose a passphrase to unlock them. It never leaves this device.</p>
          <Field label="Device passphrase" type="password" autoFocus value={form.passphrase} onValue={set("passphrase")} />
          <Field label="Confirm passphrase" type="password" value={form.passphrase2} onValue={set("passphrase2")} />
          {mismatch && <div style={{ color: "var(--bad)", fontSize: 13, marginTop: -8, marginBottom: 14 }}>Passphrases don't match.</div>}
        </StepCard>
      );
    }
    case 5:
      return (
        <StepCard step={5} enabled button="I've saved it" onNext={() => setStep(6)}>
          <h2>Your recovery key</h2>
          <p className="sub">
            If you lose all your devices, this key is the <b>only</b> way back into your account. Write it down or store it in a password manager.
          </p>
          <div className="code" aria-label="Recovery key" id="recovery-key">
            {recoveryKey}
          </div>
          <div className="row" style={{ margin: "12px 0" }}>
            <button type="button" className="btn sm" onClick={() => copyText(recoveryKey)}>
              Copy
            </button>
            <span className="faint">Shown once. Not stored by Vozero.</span>
          </div>
        </StepCard>
      );
    case 6:
      return (
        <StepCard step={6} enabled={acknowledged && !busy} button="Continue" onNext={acknowledge}>
          <h2>Recovery is your responsibility</h2>
          <p className="sub">
            Vozero is built so that we <b>cannot</b> read your data or reset your encryption. That also means:
          </p>
          <ul className="sub">
            <li>We can't recover your account without your recovery key.</li>
            <li>Anyone with your recovery key can take over your account — keep it private.</li>
            <li>Adding a second device gives you another way back in.</li>
          </ul>
          <label className="check">
            <input type="checkbox" checked={acknowledged} onChange={(e) => setAcknowledged(e.target.checked)} />
            <span>I understand, and I've stored my recovery key somewhere safe.</span>
          </label>
        </StepCard>
      );
    default:
      return (
        <StepCard step={7} enabled button="Open Vozero" onNext={onDone}>
          <div style={{ textAlign: "center" }}>
            <div className="ico" style={{ margin: "0 auto 12px", width: 44, height: 44, borderRadius: 12, display: "grid", placeItems: "center", background: "var(--ok-soft)", color: "var(--ok)" }}>
              <ShieldCheck size={22} />
            </div>
            <h2>You're all set</h2>
            <p className="sub">This device is enrolled and protected. Next, add the people you want to share with.</p>
          </div>
        </StepCard>
      );
  }
}
