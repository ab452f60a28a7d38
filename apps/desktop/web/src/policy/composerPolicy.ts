// The rules a sender attaches to the message being written. The field names are those of
// the `send` command's rule arguments, so a screen passes the object on unchanged.

export interface ComposerPolicy {
  read_once: boolean;
  expire_in: number;
  expire_after_read: number;
  no_forward: boolean;
  no_copy: boolean;
  screen_protect: boolean;
  brinted: boolean;
}

export const DefaultPolicy: ComposerPolicy = Object.freeze({
  read_once: false,
  expire_in: 0,
  expire_after_read: 0,
  no_forward: false,
  no_copy: false,
  screen_protect: false,
  brinted: false,
});

export const ExpireInOptions: readonly [number, string][] = [
  [0, "Off"],
  [60, "1 minute"],
  [3600, "1 hour"],
  [86400, "1 day"],
  [604800, "7 days"],
];

export const ExpireAfterReadOptions: readonly [number, string][] = [
  [0, "Off"],
  [10, "10 seconds"],
  [60, "1 minute"],
  [3600, "1 hour"],
  [86400, "1 day"],
];

// A line-by-line message is read once, cannot be forwarded, copied or captured: turning
// it on turns those four on, and the panel keeps them locked on while it stays on.
// Turning it off leaves them on, so that no protection disappears without the user
// clearing it.
export function withBrinted(p: ComposerPolicy, on: boolean): ComposerPolicy {
  if (!on) return { ...p, brinted: false };
  return { ...p, brinted: true, read_once: true, no_forward: true, no_copy: true, screen_protect: true };
}

export function policyHasRules(p: ComposerPolicy): boolean {
  return p.read_once || p.no_forward || p.no_copy || p.screen_protect || p.brinted || p.expire_in > 0 || p.expire_after_read > 0;
}

// A line-by-line message goes out at the strongest level whatever the selector held.
export function sendLevel(p: ComposerPolicy, chosen: string): string {
  return p.brinted ? "ultra" : chosen;
}
