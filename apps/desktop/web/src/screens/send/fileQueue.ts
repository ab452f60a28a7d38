// The files waiting on the Send screen. The same path may be listed twice, so each row has
// an id of its own; a row that a vault run could not store keeps the core's error beside it.

export interface QueuedFile {
  id: number;
  path: string;
  error?: string;
}

let nextId = 1;

export function queueFiles(paths: readonly unknown[]): QueuedFile[] {
  return paths.filter((p): p is string => typeof p === "string" && p !== "").map((path) => ({ id: nextId++, path }));
}

// After a vault run: stored rows leave the list, failed rows stay with their error, and
// rows added or removed while the run went on are left as the user made them.
export function afterVaultRun(current: readonly QueuedFile[], stored: ReadonlySet<number>, failed: ReadonlyMap<number, string>): QueuedFile[] {
  return current.filter((f) => !stored.has(f.id)).map((f) => (failed.has(f.id) ? { ...f, error: failed.get(f.id) } : f));
}
