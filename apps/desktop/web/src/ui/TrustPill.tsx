import { ShieldAlert, ShieldCheck, ShieldQuestion, ShieldX } from "lucide-react";

const KNOWN = {
  verified: { cls: "ok", label: "Verified", Icon: ShieldCheck },
  unverified: { cls: "neutral", label: "Not verified", Icon: ShieldQuestion },
  credential_changed: { cls: "warn", label: "Credentials changed", Icon: ShieldAlert },
} as const;

export function TrustPill({ state }: { state: string }) {
  const known = KNOWN[state as keyof typeof KNOWN];
  const { cls, label, Icon } = known ?? {
    cls: "bad",
    label: state === "warning" ? "Security warning" : "",
    Icon: ShieldX,
  };
  return (
    <span className={`pill ${cls}`} title={label}>
      <Icon size={13} /> {label}
    </span>
  );
}
