// The call on screen and the entries of the core's `calls` reply.
import type { CallLink } from "./callLink";

export type CallStatus = "connecting" | "ringing" | "active";

export const STATUS_TEXT: Record<CallStatus, string> = {
  connecting: "Connecting…",
  ringing: "Ringing…",
  active: "Connected",
};

export type CallEntry = {
  id: string;
  peer?: string;
  peer_name?: string;
  outgoing?: boolean;
  video?: boolean;
  level?: string;
  status?: string;
  offer_sdp?: string;
  answer_sdp?: string;
};

export type CurrentCall = {
  id?: string;
  peer: string;
  peerName: string;
  outgoing: boolean;
  video: boolean;
  level: string;
  status: CallStatus;
  link?: CallLink;
  sas?: string;
  // Caller only: the peer's answer is being taken up, so an overlapping poll cycle leaves
  // it alone.
  answered: boolean;
  // The answer is in the connection; a retry after a null `call_keys` must not set it again.
  answerApplied: boolean;
  // A hang-up is under way.
  ending?: boolean;
};

export function initials(name: string | undefined): string {
  return name ? name.slice(0, 2).toUpperCase() : "?";
}
