// The unread count of the shell and the `sync` calls that feed it. Every `sync` the page
// runs goes through `syncNow`, so the messages any one of them stores are counted: the
// call controller polls far more often than the shell, and a count taken from the shell's
// own calls alone would almost always be zero.

export type SyncListener = (stored: number) => void;

const listeners = new Set<SyncListener>();

// Calls `sync` through `call` and tells every listener how many messages it stored. The
// caller gets the reply or the failure unchanged.
export async function syncNow(call: (cmd: string) => Promise<unknown>): Promise<unknown> {
  const reply = await call("sync");
  const stored = storedBy(reply);
  if (stored > 0) for (const listener of [...listeners]) listener(stored);
  return reply;
}

export function onSyncStored(listener: SyncListener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

// The `new` of a reply, or 0 when it holds no count (a reply of an older core, or junk).
export function storedBy(reply: unknown): number {
  const n = reply !== null && typeof reply === "object" ? (reply as { new?: unknown }).new : undefined;
  return typeof n === "number" && Number.isFinite(n) && n > 0 ? Math.floor(n) : 0;
}

// While Messages is shown the user sees the new messages, so they are not counted.
export function addUnread(count: number, route: string, stored: number): number {
  return route === "messages" || stored <= 0 ? count : count + stored;
}
