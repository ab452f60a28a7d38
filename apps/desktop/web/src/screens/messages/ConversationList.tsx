// The left pane: the conversations newest first, each with its last message's preview.
import { MessageCircle, Paperclip, Plus } from "lucide-react";
import { memo } from "react";
import { formatWhen } from "../../core/format";
import { EmptyState } from "../../ui/EmptyState";
import { ConversationAvatar } from "./ConversationAvatar";
import type { ConversationView } from "./views";
import { PeerName } from "../../ui/PeerName";

// The last message's text, or "Attachment" when it has none; nothing before the first
// message. The paper clip is drawn as an icon: not every system has a font with the glyph.
export function previewLine(c: ConversationView): string {
  if (c.last_at === null) return "";
  return c.last_text ?? "Attachment";
}

const ConversationRow = memo(function ConversationRow({ c, selected, onSelect }: { c: ConversationView; selected: boolean; onSelect: (id: string) => void }) {
  return (
    <div className="item click" style={selected ? { background: "var(--surface-2)" } : undefined} onClick={() => onSelect(c.id)}>
      <ConversationAvatar c={c} />
      <div className="grow" style={{ minWidth: 0 }}>
        <div className="row between">
          <b className="ellipsis"><PeerName name={c.title || "Conversation"} /></b>
          <span className="faint">{c.last_at === null ? "" : formatWhen(c.last_at)}</span>
        </div>
        <div className="muted ellipsis" style={{ fontSize: 13 }}>
          {c.last_has_attachment && <Paperclip size={12} aria-label="Attachment:" style={{ marginRight: 4, verticalAlign: -1 }} />}
          {previewLine(c)}
        </div>
      </div>
    </div>
  );
});

export function ConversationList({
  list,
  selectedId,
  onSelect,
  onNew,
}: {
  list: ConversationView[];
  selectedId: string | null;
  onSelect: (id: string) => void;
  onNew: () => void;
}) {
  return (
    <div className="chat-list">
      <div className="row between" style={{ padding: "16px 16px 10px" }}>
        <h2 style={{ margin: 0 }}>Messages</h2>
        <button className="btn sm" aria-label="New message" onClick={onNew}>
          <Plus size={14} /> New
        </button>
      </div>
      {list.length === 0 ? (
        <EmptyState icon={<MessageCircle size={20} />} title="No conversations yet" line="Start one with someone you've added." />
      ) : (
        <div className="list">
          {list.map((c) => (
            <ConversationRow key={c.id} c={c} selected={c.id === selectedId} onSelect={onSelect} />
          ))}
        </div>
      )}
    </div>
  );
}
