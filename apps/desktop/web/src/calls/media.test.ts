import { afterEach, describe, expect, it, vi } from "vitest";
import { acquireMedia, ICE_WAIT_MS, mediaError, peerConnectionConfig, waitForIceGathering } from "./media";

const failure = (name: string) => Object.assign(new Error(`raw ${name}`), { name });

describe("acquireMedia", () => {
  afterEach(() => vi.unstubAllGlobals());

  // Each reply answers one getUserMedia request in turn: a name fails with that name.
  function devices(...replies: (string | "ok")[]) {
    const asked: MediaStreamConstraints[] = [];
    const stream = {} as MediaStream;
    vi.stubGlobal("navigator", {
      mediaDevices: {
        getUserMedia: async (c: MediaStreamConstraints) => {
          asked.push(c);
          const r = replies.shift();
          if (r === "ok") return stream;
          throw failure(r ?? "NotFoundError");
        },
      },
    });
    return { asked, stream };
  }

  it.each([
    { name: "video without a camera falls back to voice", video: true, replies: ["NotFoundError", "ok"], asks: [true, false], error: null },
    { name: "a busy camera falls back to voice", video: true, replies: ["NotReadableError", "ok"], asks: [true, false], error: null },
    { name: "a refusal is not retried", video: true, replies: ["NotAllowedError"], asks: [true], error: "Microphone and camera access was denied. Allow it for Vozero, then try again." },
    { name: "voice without a microphone is not retried", video: false, replies: ["NotFoundError"], asks: [false], error: "No microphone or camera was found on this device." },
    { name: "the retry's own failure is reported", video: true, replies: ["OverconstrainedError", "NotReadableError"], asks: [true, false], error: "Your microphone or camera is in use by another app. Close it and try again." },
  ])("$name", async ({ video, replies, asks, error }) => {
    const { asked, stream } = devices(...replies);
    const got = acquireMedia(video);
    if (error) await expect(got).rejects.toThrow(error);
    else expect(await got).toBe(stream);
    expect(asked.map((c) => c.video !== false)).toEqual(asks);
  });

  it("passes any other failure on as it was", () => {
    expect(mediaError(failure("AbortError")).message).toBe("raw AbortError");
  });
});

describe("waitForIceGathering", () => {
  afterEach(() => vi.useRealTimers());

  function connection(state: RTCIceGatheringState) {
    const pc = Object.assign(new EventTarget(), { iceGatheringState: state });
    return pc as unknown as RTCPeerConnection & { iceGatheringState: RTCIceGatheringState };
  }

  it("ends on completion, or at the limit when gathering never completes", async () => {
    vi.useFakeTimers();
    const quick = connection("gathering");
    let quickDone = false;
    void waitForIceGathering(quick).then(() => (quickDone = true));
    quick.iceGatheringState = "complete";
    quick.dispatchEvent(new Event("icegatheringstatechange"));
    await vi.advanceTimersByTimeAsync(0);
    expect(quickDone).toBe(true);

    let slowDone = false;
    void waitForIceGathering(connection("gathering")).then(() => (slowDone = true));
    await vi.advanceTimersByTimeAsync(ICE_WAIT_MS - 1);
    expect(slowDone).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(slowDone).toBe(true);
  });
});

describe("peerConnectionConfig", () => {
  it.each([
    { mode: "streams" as const, encoded: true },
    { mode: "script" as const, encoded: true },
    { mode: null, encoded: undefined },
  ])("asks for encoded frames in mode $mode", ({ mode, encoded }) => {
    const config = peerConnectionConfig([{ urls: "stun:x" }], mode) as RTCConfiguration & { encodedInsertableStreams?: boolean };
    expect(config.encodedInsertableStreams).toBe(encoded);
    expect(config.iceServers).toEqual([{ urls: "stun:x" }]);
  });
});
