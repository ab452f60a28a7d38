// Which opened copies of messages may still be shown once a new thread arrives.
import type { MessageView } from "./views";

// The moment (Unix seconds) an opened copy must stop being shown, or Infinity.
export function openedDeadline(m: MessageView): number {
  let deadline = m.policy.expires_at ? m.policy.expires_at : Infinity;
  const after = m.policy.expire_after_read;
  if (m.read_at && after) deadline = Math.min(deadline, m.read_at + after);
  return deadline;
}

// An opened copy stays while its message is still in the thread and its deadline has not
// come; returns `opened` itself when nothing is dropped, so an unchanged map renders nothing.
export function keepOpened(opened: Map<string, MessageView>, thread: MessageView[], nowSeconds: number): Map<string, MessageView> {
  const ids = new Set(thread.map((m) => m.id));
  const kept = new Map([...opened].filter(([id, m]) => ids.has(id) && nowSeconds < openedDeadline(m)));
  return kept.size === opened.size ? opened : kept;
}
