import { Megaphone, Users } from "lucide-react";
import { initials } from "../../core/format";
import type { ConversationView } from "./views";

export function ConversationAvatar({ c }: { c: ConversationView }) {
  return (
    <div className="avatar">
      {c.kind === "channel" ? <Megaphone size={16} /> : c.kind === "group" ? <Users size={16} /> : initials(c.title || "?")}
    </div>
  );
}
