// One call's media: the peer connection, its frame encryption and both streams. The
// controller drives it through these few steps so that it never touches WebRTC itself.
import { FrameCryptor } from "./frameCryptor";
import { acquireMedia, fetchIceServers, peerConnectionConfig, waitForIceGathering } from "./media";
import { decodeBase64Url, preferVp8 } from "./sdp";

export type CallKeys = { send_key: string; recv_key: string; sas: string };

export interface CallLink {
  readonly video: boolean;
  readonly local: MediaStream;
  readonly remote: MediaStream;
  // The local description to hand to the core, candidates included.
  offer(): Promise<string>;
  answer(offerSdp: string): Promise<string>;
  takeAnswer(answerSdp: string): Promise<void>;
  setKeys(keys: CallKeys): Promise<void>;
  snapshot(): Promise<Record<string, unknown>>;
  close(): void;
}

export type CallEvents = { onRemoteTrack(): void; onFailed(): void };
export type SetUpCall = (callId: string, video: boolean, events: CallEvents) => Promise<CallLink>;

type Held = { pc?: RTCPeerConnection; fc?: FrameCryptor; local?: MediaStream };

export const setUpCall: SetUpCall = async (callId, video, events) => {
  const iceServers = await fetchIceServers();
  // What has been acquired so far. The call has no link until this returns, so the
  // controller cannot release any of it: a step that throws releases it all here.
  const held: Held = {};
  const release = () => {
    held.local?.getTracks().forEach((t) => t.stop());
    held.pc?.close();
    held.fc?.close();
  };
  try {
    return await link(callId, video, events, iceServers, held, release);
  } catch (e) {
    release();
    throw e;
  }
};

async function link(
  callId: string,
  video: boolean,
  events: CallEvents,
  iceServers: RTCIceServer[],
  held: Held,
  release: () => void,
): Promise<CallLink> {
  const pc = (held.pc = new RTCPeerConnection(peerConnectionConfig(iceServers)));
  const made = FrameCryptor.create(callId);
  if (!made.ok) throw new Error(made.error);
  const fc = (held.fc = made.value);
  const local = (held.local = await acquireMedia(video));
  const remote = new MediaStream();
  // Encoded streams can be taken once per receiver: a second transform would throw.
  const protectedReceivers = new WeakSet<RTCRtpReceiver>();
  const protectReceiver = (r: RTCRtpReceiver) => {
    if (!r.track || protectedReceivers.has(r)) return;
    protectedReceivers.add(r);
    fc.protectReceiver(r);
  };
  const protectAll = () => pc.getTransceivers().forEach((t) => protectReceiver(t.receiver));
  for (const track of local.getTracks()) fc.protectSender(pc.addTrack(track, local));
  pc.addEventListener("track", (e) => {
    protectReceiver(e.receiver);
    remote.addTrack(e.track);
    events.onRemoteTrack();
  });
  pc.addEventListener("connectionstatechange", () => {
    if (pc.connectionState === "failed") events.onFailed();
  });

  const describe = async (description: RTCSessionDescriptionInit) => {
    await pc.setLocalDescription({ type: description.type, sdp: preferVp8(description.sdp ?? "") });
    protectAll();
    await waitForIceGathering(pc);
    return pc.localDescription?.sdp ?? "";
  };
  const installKey = async (dir: "send" | "recv", text: string) => {
    const raw = decodeBase64Url(text);
    const set = await fc.setKey(dir, raw);
    raw.fill(0);
    if (!set.ok) throw new Error(set.error);
  };

  return {
    video: local.getVideoTracks().length > 0,
    local,
    remote,
    offer: async () => describe(await pc.createOffer()),
    answer: async (offerSdp) => {
      await pc.setRemoteDescription({ type: "offer", sdp: offerSdp });
      return describe(await pc.createAnswer());
    },
    takeAnswer: (answerSdp) => pc.setRemoteDescription({ type: "answer", sdp: answerSdp }),
    setKeys: async (keys) => {
      await installKey("send", keys.send_key);
      await installKey("recv", keys.recv_key);
    },
    snapshot: () => fc.snapshot(),
    close: release,
  };
}
