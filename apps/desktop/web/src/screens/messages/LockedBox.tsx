// A message that stays closed until the user opens it.
import { Eye, Lock } from "lucide-react";
import type { MessageView } from "./views";

export function lockedTexts(m: MessageView): { title: string; line: string; button: string } {
  if (m.brinted) {
    return {
      title: `Rariv-Oduzeze · ${m.brinted_total - m.brinted_revealed} of ${m.brinted_total} lines left`,
      line: "Each line disappears when you reveal the next.",
      button: "Read",
    };
  }
  if (m.policy.read_once) return { title: "View-once message", line: "It is deleted from this device after you open it.", button: "Open" };
  return { title: "Protected message", line: "Its deletion timer starts when you open it.", button: "Open" };
}

export function LockedBox({ m, onOpen }: { m: MessageView; onOpen: (m: MessageView) => void }) {
  const t = lockedTexts(m);
  return (
    <div className="locked-msg">
      <Lock size={18} />
      <div className="grow">
        <b>{t.title}</b>
        <div className="faint">{t.line}</div>
      </div>
      <button className="btn sm" onClick={() => onOpen(m)}>
        <Eye size={14} /> {t.button}
      </button>
    </div>
  );
}
