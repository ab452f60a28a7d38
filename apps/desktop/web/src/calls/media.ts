// Devices, ICE and connection settings of a call's set-up.
import { callCore } from "../core/callCore";
import { pickFrameMode } from "./frameMode";

export const ICE_WAIT_MS = 4000;

const AUDIO: MediaTrackConstraints = { echoCancellation: true, noiseSuppression: true, autoGainControl: true };
const VIDEO: MediaTrackConstraints = { width: { ideal: 1280 }, height: { ideal: 720 }, frameRate: { ideal: 30 } };
// A camera that is missing or busy turns a video call into a voice call rather than no call.
const CAMERA_FAILURES = new Set(["OverconstrainedError", "NotFoundError", "NotReadableError"]);

export function mediaError(e: unknown): Error {
  const name = (e as { name?: unknown } | null)?.name;
  switch (name) {
    case "NotAllowedError":
    case "SecurityError":
      return new Error("Microphone and camera access was denied. Allow it for Vozero, then try again.");
    case "NotFoundError":
    case "OverconstrainedError":
      return new Error("No microphone or camera was found on this device.");
    case "NotReadableError":
      return new Error("Your microphone or camera is in use by another app. Close it and try again.");
  }
  return e instanceof Error ? e : new Error(String(e));
}

export async function acquireMedia(video: boolean): Promise<MediaStream> {
  try {
    return await navigator.mediaDevices.getUserMedia({ audio: AUDIO, video: video ? VIDEO : false });
  } catch (first) {
    const name = (first as { name?: unknown } | null)?.name;
    if (!video || typeof name !== "string" || !CAMERA_FAILURES.has(name)) throw mediaError(first);
    try {
      return await navigator.mediaDevices.getUserMedia({ audio: AUDIO, video: false });
    } catch (second) {
      throw mediaError(second);
    }
  }
}

// Descriptions go whole through the core (no trickle), so the page waits for gathering,
// but never longer than the limit: a late candidate is worth less than a prompt call.
export function waitForIceGathering(pc: RTCPeerConnection, limitMs = ICE_WAIT_MS): Promise<void> {
  if (pc.iceGatheringState === "complete") return Promise.resolve();
  return new Promise((resolve) => {
    const done = () => {
      clearTimeout(timer);
      pc.removeEventListener("icegatheringstatechange", onChange);
      resolve();
    };
    const onChange = () => {
      if (pc.iceGatheringState === "complete") done();
    };
    const timer = setTimeout(done, limitMs);
    pc.addEventListener("icegatheringstatechange", onChange);
  });
}

// Without servers the call still works on host candidates.
export async function fetchIceServers(): Promise<RTCIceServer[]> {
  try {
    const reply = await callCore<{ ice_servers?: RTCIceServer[] } | null>("ice_servers");
    return Array.isArray(reply?.ice_servers) ? reply.ice_servers : [];
  } catch {
    return [];
  }
}

// In both frame modes: this engine ignores a script transform set on a receiver after
// negotiation unless the connection was made with encoded insertable streams.
export function peerConnectionConfig(iceServers: RTCIceServer[], mode = pickFrameMode()): RTCConfiguration {
  const config: RTCConfiguration & { encodedInsertableStreams?: boolean } = { iceServers, bundlePolicy: "max-bundle" };
  if (mode !== null) config.encodedInsertableStreams = true;
  return config;
}
