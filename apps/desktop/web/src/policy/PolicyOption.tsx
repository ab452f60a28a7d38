import type { ReactNode } from "react";
import { EnforcementTag, type Enforcer } from "./enforcement";

// One switchable rule. The row is a label around its checkbox, so a click anywhere on an
// enabled row toggles it.
export function PolicyOption({
  on,
  set,
  icon,
  label,
  who,
  hint,
  disabled = false,
}: {
  on: boolean;
  set: (on: boolean) => void;
  icon: ReactNode;
  label: string;
  who: Enforcer;
  hint?: string;
  disabled?: boolean;
}) {
  return (
    <label className={disabled ? "opt disabled" : "opt"}>
      <input type="checkbox" checked={on} disabled={disabled} onChange={(e) => set(e.target.checked)} />
      <span className="opt-ico">{icon}</span>
      <span className="grow">
        <b>{label}</b>
        {hint && <span className="faint">{hint}</span>}
      </span>
      <EnforcementTag who={who} />
    </label>
  );
}
