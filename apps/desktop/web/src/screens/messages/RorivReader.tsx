// The line-by-line reader: each reveal asks the core for the next line, which destroys the
// one before; nothing of the message is kept here beyond the line on show.
import { Lock } from "lucide-react";
import { Modal } from "../../ui/Modal";
import { noCopyHandlers } from "./noCopy";
import type { MessageView } from "./views";

export interface RevealedLine {
  line: string;
  n: number;
  total: number;
}

export interface ReaderState {
  m: MessageView;
  shown: RevealedLine | null;
  done: boolean;
}

export function markClass(k: number, r: ReaderState): string | undefined {
  const n = r.shown ? r.shown.n : r.m.brinted_revealed;
  if (r.done || k < n) return "done";
  if (k === n && r.shown) return "now";
  return undefined;
}

function primaryText(r: ReaderState): string {
  if (!r.shown) return "Reveal first line";
  return r.shown.n === r.shown.total ? "Finish" : "Next line";
}

export function RorivReader({ r, busy, onReveal, onClose }: { r: ReaderState; busy: boolean; onReveal: () => void; onClose: () => void }) {
  const marks = Array.from({ length: r.m.brinted_total }, (_, i) => i + 1);
  return (
    <Modal onClose={onClose}>
      <div className="roriv-reader nocopy" {...noCopyHandlers}>
        <h3 style={{ textAlign: "center" }}>
          <Lock size={16} /> Rariv-Oduzeze message
        </h3>
        <div className="roriv-progress" aria-hidden="true">
          {marks.map((k) => (
            <span key={k} className={markClass(k, r)} />
          ))}
        </div>
        <div className="roriv-line" aria-live="polite">
          {r.done ? (
            <span className="muted">That was the last line. Nothing remains on this device.</span>
          ) : r.shown ? (
            r.shown.line
          ) : (
            <span className="muted">Each line is shown once. When you reveal the next one, the current line is destroyed.</span>
          )}
        </div>
        {!r.done && r.shown && (
          <div className="faint" style={{ marginBottom: 12 }}>
            Line {r.shown.n} of {r.shown.total}
          </div>
        )}
        {r.done ? (
          <button className="btn primary" onClick={onClose}>
            Close
          </button>
        ) : (
          <div className="row" style={{ justifyContent: "center" }}>
            <button className="btn" onClick={onClose}>
              Stop here
            </button>
            <button className="btn primary" disabled={busy} onClick={onReveal}>
              {primaryText(r)}
            </button>
          </div>
        )}
      </div>
    </Modal>
  );
}
