// Whether the window should keep its content out of screen captures: while the line reader
// is open, while an opened copy asks for it, or while an incoming message that asks for it
// is shown with its content.
import type { MessageView } from "./views";

export function protectionWanted(readerOpen: boolean, opened: Map<string, MessageView>, thread: MessageView[]): boolean {
  if (readerOpen) return true;
  for (const m of opened.values()) if (m.policy.screen_protect) return true;
  return thread.some((m) => !m.outgoing && !m.locked && !m.expired && m.policy.screen_protect === true);
}
