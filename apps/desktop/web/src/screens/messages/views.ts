// The core's conversation, contact and message views as the Messages screen reads them.
import type { MessagePolicyView } from "../../policy/PolicyBadges";

export type ConversationKind = "direct" | "group" | "channel";

export interface ConversationView {
  id: string;
  kind: ConversationKind;
  title: string;
  members: string[];
  member: boolean;
  owner: boolean;
  last_text: string | null;
  last_at: number | null;
  last_has_attachment: boolean;
}

export interface ContactView {
  account_id: string;
  username: string;
  display_name: string | null;
  state: string;
}

export interface AttachmentView {
  name: string;
  // The name reduced to a safe bare file name: the only form proposed as a save path.
  save_name: string;
  size: number;
}

export interface MessageView {
  id: string;
  notice: string | null;
  outgoing: boolean;
  from: string;
  at: number;
  sender_state: string;
  level: string;
  text: string | null;
  attachments: AttachmentView[];
  policy: MessagePolicyView;
  read_at: number | null;
  expired: boolean;
  locked: boolean;
  brinted: boolean;
  brinted_total: number;
  brinted_revealed: number;
}

export const contactName = (c: ContactView) => c.display_name || c.username;
