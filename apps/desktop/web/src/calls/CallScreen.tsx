// The full-window screen of the call in progress.
import { Camera, CameraOff, Mic, MicOff, PhoneOff, ShieldCheck } from "lucide-react";
import type { RefObject } from "react";
import { LevelBadge } from "../policy/LevelBadge";
import { initials, STATUS_TEXT, type CurrentCall } from "./currentCall";
import { PeerName } from "../ui/PeerName";

export type CallMedia = {
  remoteVideo: RefObject<HTMLVideoElement | null>;
  remoteAudio: RefObject<HTMLAudioElement | null>;
  localVideo: RefObject<HTMLVideoElement | null>;
};

type Props = {
  call: CurrentCall;
  media: CallMedia;
  muted: boolean;
  cameraOff: boolean;
  onMute(): void;
  onCamera(): void;
  onHangUp(): void;
};

export function CallScreen({ call, media, muted, cameraOff, onMute, onCamera, onHangUp }: Props) {
  return (
    <div className="call-screen" role="dialog" aria-label="Call">
      <div className="call-video">
        {call.video ? (
          <video className="remote" ref={media.remoteVideo} autoPlay playsInline muted />
        ) : (
          <div className="call-avatar">{initials(call.peerName)}</div>
        )}
        <audio ref={media.remoteAudio} autoPlay />
        {call.video && <video className="local" ref={media.localVideo} autoPlay playsInline muted />}
      </div>
      <div className="call-bar">
        <div className="grow">
          <b><PeerName name={call.peerName} /></b>
          <div className="faint">
            {STATUS_TEXT[call.status]} · <LevelBadge level={call.level} />
          </div>
          {call.sas && (
            <div className="call-sas" title="Read this code aloud. If both of you see the same code, no one is in the middle.">
              <ShieldCheck size={14} /> Post-quantum end-to-end encrypted · code <b>{call.sas}</b>
            </div>
          )}
        </div>
        <button className={muted ? "btn off" : "btn"} aria-label={muted ? "Unmute" : "Mute"} title={muted ? "Unmute" : "Mute"} onClick={onMute}>
          {muted ? <MicOff size={16} /> : <Mic size={16} />}
        </button>
        {call.video && (
          <button
            className={cameraOff ? "btn off" : "btn"}
            aria-label={cameraOff ? "Camera on" : "Camera off"}
            title={cameraOff ? "Turn camera on" : "Turn camera off"}
            onClick={onCamera}
          >
            {cameraOff ? <CameraOff size={16} /> : <Camera size={16} />}
          </button>
        )}
        <button className="btn danger" aria-label="Hang up" onClick={onHangUp}>
          <PhoneOff size={16} />
        </button>
      </div>
    </div>
  );
}
