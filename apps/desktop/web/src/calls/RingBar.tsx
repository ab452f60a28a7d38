// The bar of an incoming call, above the shell.
import { Phone, PhoneOff } from "lucide-react";
import { LevelBadge } from "../policy/LevelBadge";
import { initials, type CallEntry } from "./currentCall";

export function RingBar({ entry, onAccept, onDecline }: { entry: CallEntry; onAccept(): void; onDecline(): void }) {
  return (
    <div className="call-ring" role="alertdialog" aria-label="Incoming call">
      <div className="avatar" style={{ width: 48, height: 48 }}>
        {initials(entry.peer_name)}
      </div>
      <div className="grow">
        <b>{entry.peer_name}</b>
        <div className="faint">
          Incoming {entry.video ? "video" : "voice"} call · <LevelBadge level={entry.level} />
        </div>
      </div>
      <button className="btn danger" aria-label="Decline" onClick={onDecline}>
        <PhoneOff size={16} />
      </button>
      <button className="btn ok" aria-label="Accept" onClick={onAccept}>
        <Phone size={16} />
      </button>
    </div>
  );
}
