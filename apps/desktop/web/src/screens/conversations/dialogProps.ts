// What the Messages screen hands to its conversation dialogs. `run` and `busy` are the
// screen's own, so a dialog's action disables the screen's Send button and back.
import type { Nav } from "../../app/routes";
import type { ContactView, ConversationKind } from "../messages/views";

export interface DialogProps {
  contacts: ContactView[];
  select: (conv: string) => void;
  refresh: () => void;
  nav: Nav;
  run: <T>(action: () => Promise<T>, successText?: string) => Promise<T | undefined>;
  busy: boolean;
}

// The fields of the new conversation dialog; they live with the screen, not the dialog.
export interface NewConversationFields {
  kind: ConversationKind;
  name: string;
  ticked: string[];
  channelLevel: string;
}

export const NewConversationStart: NewConversationFields = { kind: "direct", name: "", ticked: [], channelLevel: "strong" };

export function toggled(ticked: string[], id: string): string[] {
  return ticked.includes(id) ? ticked.filter((t) => t !== id) : [...ticked, id];
}

export function createLabel(kind: ConversationKind, n: number): string {
  return `Create ${kind} with ${n} ${n === 1 ? "person" : "people"}`;
}
