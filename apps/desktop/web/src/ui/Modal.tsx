import type { ReactNode } from "react";

// Closes only on a press that starts on the backdrop itself, so a selection dragged out of
// the panel does not close it; no key closes it. Without `onClose` the backdrop does
// nothing: for a dialog that must be answered.
export function Modal({ children, onClose }: { children: ReactNode; onClose?: () => void }) {
  return (
    <div
      className="modal-bg"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose?.();
      }}
    >
      <div className="card modal" role="dialog" aria-modal="true">
        {children}
      </div>
    </div>
  );
}
