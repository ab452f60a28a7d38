// Who enforces a message rule, told to the sender beside each rule so that nobody takes a
// request for a guarantee.

export type Enforcer = "server" | "app" | "request";

export const EnforcementTable: Record<Enforcer, { label: string; title: string }> = {
  server: {
    label: "Server + app",
    title: "The server deletes the encrypted copy at this time, and every Vozero app erases the content.",
  },
  app: {
    label: "App",
    title: "Every Vozero app enforces this. A modified app could ignore it.",
  },
  request: {
    label: "Request",
    title: "Vozero asks the receiving device, but nothing can guarantee this (for example, a photo of the screen).",
  },
};

export function EnforcementTag({ who }: { who: Enforcer }) {
  const e = EnforcementTable[who];
  return (
    <span className={`enf enf-${who}`} title={e.title}>
      {e.label}
    </span>
  );
}
