// Text formatters shared by every screen.

const UNITS = ["B", "KB", "MB", "GB", "TB"];

export function formatBytes(n: number | null | undefined): string {
  if (n === null || n === undefined) return "—";
  let value = n;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const text = value < 10 && unit > 0 ? value.toFixed(1) : String(Math.round(value));
  return `${text} ${UNITS[unit]}`;
}

export function formatWhen(t: number | null | undefined, nowMs: number = Date.now()): string {
  if (!t) return "—";
  const elapsed = nowMs / 1000 - t;
  if (elapsed < 60) return "just now";
  if (elapsed < 3600) return `${Math.floor(elapsed / 60)} min ago`;
  const date = new Date(t * 1000);
  if (elapsed < 86400) return date.toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" });
  return date.toLocaleDateString(undefined, { month: "short", day: "numeric" });
}

export function initials(name: string): string {
  const at = name.indexOf("@");
  const head = at < 0 ? name : name.slice(0, at);
  return Array.from(head).slice(0, 2).join("");
}

// Control characters (the engine draws a line break as a space, a NUL as a blank),
// direction marks, embeddings, overrides and isolates, zero-width and other invisible
// characters: in a name someone else chose they only serve to make it read as something
// it is not ("invoice\u202Efdp.exe" shows as "invoiceexe.pdf").
const HIDDEN_CHARS = /[\u0000-\u001f\u007f-\u009f\u00ad\u061c\u180e\u200b-\u200f\u202a-\u202e\u2060-\u206f\ufeff]/g;

// A name someone else chose (a file's, a group's, a member's) as received, with every such
// character shown as its code ("<U+202E>").
export function visibleName(name: string): string {
  return name.replace(HIDDEN_CHARS, (c) => `<U+${c.charCodeAt(0).toString(16).toUpperCase().padStart(4, "0")}>`);
}

// The marks the core appends to a name someone else chose: " (named by owner)" after a
// member's name that only the group's owner gave, " (via {group})" after the label of a
// member learned from a group. The page draws a mark outside the name, so that nothing in
// the name can move it or hide it behind an ellipsis.
export type NameMark = { kind: "owner" } | { kind: "via"; group: string };

const OWNER_MARK = " (named by owner)";
const VIA_MARK = " (via ";

export function splitNameMark(name: string): { name: string; mark: NameMark | null } {
  if (name.endsWith(OWNER_MARK) && name.length > OWNER_MARK.length) {
    return { name: name.slice(0, -OWNER_MARK.length), mark: { kind: "owner" } };
  }
  // The first " (via ": a name that carries one of its own shows it in the group's place.
  const via = name.indexOf(VIA_MARK);
  if (via > 0 && name.endsWith(")")) {
    return { name: name.slice(0, via), mark: { kind: "via", group: name.slice(via + VIA_MARK.length, -1) } };
  }
  return { name, mark: null };
}
