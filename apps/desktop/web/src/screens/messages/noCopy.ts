// Event handlers for content whose sender forbade copying: copy, cut, the context menu and
// dragging are cancelled for the element and everything inside it.
import type { SyntheticEvent } from "react";

const cancel = (e: SyntheticEvent) => e.preventDefault();

export const noCopyHandlers = {
  onCopy: cancel,
  onCut: cancel,
  onContextMenu: cancel,
  onDragStart: cancel,
} as const;
