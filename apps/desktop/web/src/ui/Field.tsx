import { useId, type ReactNode } from "react";

// A labelled form control: the label names the control for the eye and for assistive
// technology alike.
export function FieldRow({ label, children }: { label: string; children: (id: string) => ReactNode }) {
  const id = useId();
  return (
    <div className="field">
      <label htmlFor={id}>{label}</label>
      {children(id)}
    </div>
  );
}

// A labelled text input. Identity fields turn off capitalisation, correction and spell
// checking, which would otherwise change what the user typed.
export function Field({
  label,
  value,
  onValue,
  type = "text",
  identity = false,
  autoFocus = false,
  autoComplete,
}: {
  label: string;
  value: string;
  onValue: (value: string) => void;
  type?: "text" | "password";
  identity?: boolean;
  autoFocus?: boolean;
  autoComplete?: string;
}) {
  const identityProps = identity ? { autoCapitalize: "off", autoCorrect: "off", spellCheck: false } : {};
  return (
    <FieldRow label={label}>
      {(id) => (
        <input id={id} className="input" type={type} value={value} autoFocus={autoFocus} autoComplete={autoComplete} {...identityProps} onChange={(e) => onValue(e.target.value)} />
      )}
    </FieldRow>
  );
}
