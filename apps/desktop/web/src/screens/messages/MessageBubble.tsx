// One message of the thread: a notice line, or a bubble with a tombstone, a locked box or
// the content, then its rule badges and who sent it when, at which level.
import { Eye, FileDown, Trash2, X } from "lucide-react";
import { memo } from "react";
import { formatBytes, formatWhen, visibleName } from "../../core/format";
import { LevelBadge } from "../../policy/LevelBadge";
import { PolicyBadges } from "../../policy/PolicyBadges";
import { LockedBox } from "./LockedBox";
import { noCopyHandlers } from "./noCopy";
import type { AttachmentView, MessageView } from "./views";
import { PeerName } from "../../ui/PeerName";

export interface BubbleActions {
  open: (m: MessageView) => void;
  // `entry` is the drawn one: an opened view-once message's own entries are gone.
  attachment: (m: MessageView, index: number, entry: AttachmentView, nocopy: boolean) => void;
  close: (id: string) => void;
}

function tombText(m: MessageView): string {
  return m.outgoing && m.brinted
    ? `Rariv-Oduzeze message sent (${m.brinted_total} lines). No copy is kept.`
    : "This message was deleted as the sender asked.";
}

function Content({ m, shown, nocopy, actions }: { m: MessageView; shown: MessageView; nocopy: boolean; actions: BubbleActions }) {
  return (
    <>
      {shown.text ? <div style={{ whiteSpace: "pre-wrap" }}>{shown.text}</div> : null}
      {shown.attachments.map((a, i) => (
        <button key={i} className="attach" onClick={() => actions.attachment(m, i, a, nocopy)}>
          {nocopy ? <Eye size={14} /> : <FileDown size={14} />}
          <bdi className="grow ellipsis">{visibleName(a.name)}</bdi>
          <span style={{ opacity: 0.75, fontSize: 12 }}>{formatBytes(a.size)}</span>
        </button>
      ))}
      {m !== shown && m.expired && (
        <button className="btn sm ghost" style={{ marginTop: 6 }} onClick={() => actions.close(m.id)}>
          <X size={14} /> Close — it can't be opened again
        </button>
      )}
    </>
  );
}

export const MessageBubble = memo(function MessageBubble({ m, opened, actions }: { m: MessageView; opened: MessageView | undefined; actions: BubbleActions }) {
  if (m.notice) return <div className="notice">{m.notice}</div>;
  const shown = opened ?? m;
  const nocopy = !m.outgoing && shown.policy.no_copy === true;
  const cls = "bubble" + (m.outgoing ? " out" : "") + (nocopy ? " nocopy" : "");
  let body;
  if (m.expired && !opened) {
    body = (
      <div className="tomb row">
        <Trash2 size={14} /> {tombText(m)}
      </div>
    );
  } else if (m.locked && !opened) {
    body = <LockedBox m={m} onOpen={actions.open} />;
  } else {
    body = <Content m={m} shown={shown} nocopy={nocopy} actions={actions} />;
  }
  return (
    <div className={cls} {...(nocopy ? noCopyHandlers : {})}>
      {body}
      <PolicyBadges policy={m.policy} brinted={m.brinted} />
      <div className="meta row" style={{ gap: 6 }}>
        <LevelBadge level={m.level} />
        <span>
          {m.outgoing ? "You" : <PeerName name={m.from} />} · {formatWhen(m.at)}
          {!m.outgoing && m.sender_state !== "verified" ? " · not verified" : ""}
        </span>
      </div>
    </div>
  );
});
