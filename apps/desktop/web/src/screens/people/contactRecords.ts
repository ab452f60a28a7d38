// A contact as `contacts` lists it, and the texts the People screen builds from it.
import { formatWhen } from "../../core/format";

export interface ContactEvent {
  at: number;
  event: { type: string; name?: string };
}

export interface Contact {
  account_id: string;
  username: string;
  display_name: string | null;
  state: string;
  events: ContactEvent[];
  added_at: number;
}

export const shownName = (c: Contact) => c.display_name || c.username;

function eventText(e: ContactEvent): string {
  if (e.event.type === "device_added") return `Added a device (${e.event.name ?? ""})`;
  if (e.event.type === "device_revoked") return "Removed a device";
  return "Identity rotated";
}

// The faint line under a contact's name; the time is that of the first event listed.
export function contactLine(c: Contact, nowMs?: number): string {
  const prefix = c.display_name ? `${c.username} · ` : "";
  const events = c.events ?? [];
  if (events.length === 0) return `${prefix}Added ${formatWhen(c.added_at, nowMs)}`;
  return `${prefix}${events.map(eventText).join(" · ")} · ${formatWhen(events[0].at, nowMs)}`;
}

// Whether the typed name is already one of the contacts (by username
// or nickname, ignoring case).
export function alreadyAdded(contacts: Contact[], name: string): boolean {
  return contacts.some((c) => c.username.toLowerCase() === name || (c.display_name ?? "").toLowerCase() === name);
}

// What the user reads when adding fails: the server knows no such name, or the core's text.
export function addFailureText(name: string, error: string): string {
  return /not found|not_found|404/i.test(error) ? `${name} isn't on Vozero yet` : error;
}
