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

export const setUpCall: SetUpCall = async (callId, video, events) => {
  const iceServers = await fetchIceServers();
  const pc = new RTCPeerConnection(peerConnectionConfig(iceServers));
  const made = FrameCryptor.create(callId);
  if (!made.ok) {
    pc.close();
    throw new Error(made.error);
  }
  const fc = made.value;
  let local: MediaStream;
  try {
    local = await acquireMedia(video);
  } catch (e) {
    pc.close();
    fc.close();
    throw e;
  }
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
    close: () => {
      local.getTracks().forEach((t) => t.stop());
      pc.close();
      fc.close();
    },
  };
};
