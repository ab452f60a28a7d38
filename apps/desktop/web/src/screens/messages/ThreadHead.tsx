// The head of an open conversation: back, title, encryption line, then calls and trust
// pills for a direct conversation or the Members button for a group or channel.
import { ChevronLeft, Info, Phone, Video } from "lucide-react";
import { useCalls } from "../../calls/callContext";
import { TrustPill } from "../../ui/TrustPill";
import type { ContactView, ConversationView } from "./views";
import { PeerName } from "../../ui/PeerName";

const NO_CALLS = "Calls need frame encryption this device can't provide";

export function headLine(c: ConversationView): string {
  if (c.kind === "direct") return "End-to-end encrypted · post-quantum";
  return `${c.kind === "channel" ? "Channel" : "Group"} · ${c.members.length} members · post-quantum encrypted`;
}

export function ThreadHead({
  c,
  memberContacts,
  sendingPaused,
  level,
  onBack,
  onMembers,
}: {
  c: ConversationView;
  memberContacts: ContactView[];
  sendingPaused: boolean;
  level: string;
  onBack: () => void;
  onMembers: () => void;
}) {
  const calls = useCalls();
  const peer = memberContacts[0];
  const showCalls = c.kind === "direct" && peer !== undefined && !sendingPaused;
  const callButton = (video: boolean) => (
    <button
      className="btn sm ghost"
      aria-label={video ? "Video call" : "Voice call"}
      title={calls.supported ? `Post-quantum encrypted ${video ? "video" : "voice"} call` : NO_CALLS}
      disabled={!calls.supported}
      onClick={() => void calls.start(peer!.account_id, peer!.username, video, level)}
    >
      {video ? <Video size={15} /> : <Phone size={15} />}
    </button>
  );
  return (
    <div className="chat-head row between">
      <div className="row">
        <button className="btn sm ghost chat-back" aria-label="Back to conversations" onClick={onBack}>
          <ChevronLeft size={16} />
        </button>
        <div>
          <b><PeerName name={c.title} /></b>
          <div className="faint">{headLine(c)}</div>
        </div>
      </div>
      <div className="row">
        {showCalls && callButton(false)}
        {showCalls && callButton(true)}
        {c.kind === "direct" ? (
          memberContacts.map((m) => <TrustPill key={m.account_id} state={m.state} />)
        ) : (
          <button className="btn sm" onClick={onMembers}>
            <Info size={14} /> Members
          </button>
        )}
      </div>
    </div>
  );
}
