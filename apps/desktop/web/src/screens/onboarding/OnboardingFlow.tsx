import { useState } from "react";
import { LifeBuoy, Laptop } from "lucide-react";
import { Wordmark } from "../../ui/Logo";
import { AddDeviceFlow } from "./AddDeviceFlow";
import { CreateAccountFlow } from "./CreateAccountFlow";
import { RecoverAccountFlow } from "./RecoverAccountFlow";

type Mode = "choose" | "create" | "enroll" | "recover";

// How an account gets onto this device. Each path keeps its state only while it is shown,
// so going back and choosing it again starts afresh.
export function OnboardingFlow({ onDone, pending }: { onDone: () => void; pending: boolean }) {
  const [mode, setMode] = useState<Mode>(pending ? "enroll" : "choose");
  const back = () => setMode("choose");
  let card;
  if (mode === "create") card = <CreateAccountFlow onDone={onDone} onBack={back} />;
  else if (mode === "enroll") card = <AddDeviceFlow onDone={onDone} onBack={back} resume={pending} />;
  else if (mode === "recover") card = <RecoverAccountFlow onDone={onDone} onBack={back} />;
  else
    card = (
      <div className="card">
        <div style={{ marginBottom: 22 }}>
          <Wordmark height={36} />
          <div className="brand-sub">Secure anything. Send anywhere. Quantum-safe.</div>
        </div>
        <h2>Welcome</h2>
        <p className="sub">
          Messages, calls and files are encrypted on your device with post-quantum cryptography before they leave it. Only the people you choose can open them — not Vozero, not anyone in between.
        </p>
        <div className="stack">
          <button className="btn primary" style={{ width: "100%" }} onClick={() => setMode("create")}>
            Create a new account
          </button>
          <button className="btn" style={{ width: "100%" }} onClick={() => setMode("enroll")}>
            <Laptop size={15} /> Add this device to my account
          </button>
          <button className="btn ghost" style={{ width: "100%" }} onClick={() => setMode("recover")}>
            <LifeBuoy size={15} /> Recover with my recovery key
          </button>
        </div>
      </div>
    );
  return <div className="onboard">{card}</div>;
}
