import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setUpCall } from "./callLink";
import { FrameCryptor } from "./frameCryptor";

const media = vi.hoisted(() => ({ acquire: vi.fn() }));
vi.mock("./media", () => ({
  fetchIceServers: async () => [],
  peerConnectionConfig: () => ({}),
  waitForIceGathering: async () => {},
  acquireMedia: (video: boolean) => media.acquire(video),
}));

// The step made to throw, by name; each fake records what was released.
let failing = "";
const fail = (step: string) => {
  if (step === failing) throw new Error(`${step} failed`);
};

function fakeTrack(kind: string) {
  return { kind, stopped: false, stop() { this.stopped = true; } };
}

class FakeConnection {
  static last: FakeConnection | null = null;
  closed = false;
  constructor() {
    fail("connection");
    FakeConnection.last = this;
  }
  addTrack(track: { kind: string }) {
    fail("addTrack");
    return { track };
  }
  addEventListener() {
    fail("addEventListener");
  }
  close() {
    this.closed = true;
  }
}

class FakeStream {
  constructor(readonly tracks: ReturnType<typeof fakeTrack>[] = []) {
    if (tracks.length === 0) fail("remote stream");
  }
  getTracks() { return this.tracks; }
  getVideoTracks() { return this.tracks.filter((t) => t.kind === "video"); }
}

describe("setting up a call", () => {
  let tracks: ReturnType<typeof fakeTrack>[];
  let cryptor: { closed: boolean; protectSender(): void; close(): void };

  beforeEach(() => {
    FakeConnection.last = null;
    tracks = [fakeTrack("audio"), fakeTrack("video")];
    cryptor = { closed: false, protectSender: () => fail("protectSender"), close() { this.closed = true; } };
    vi.stubGlobal("RTCPeerConnection", FakeConnection);
    vi.stubGlobal("MediaStream", FakeStream);
    vi.spyOn(FrameCryptor, "create").mockImplementation(() =>
      failing === "cryptor" ? { ok: false, error: "no frame mode" } : { ok: true, value: cryptor as unknown as FrameCryptor },
    );
    media.acquire.mockImplementation(async () => {
      fail("media");
      return new FakeStream(tracks);
    });
  });
  afterEach(() => {
    failing = "";
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  // What was acquired before the failing step must be released: the call has no link
  // the controller could release it through.
  it.each([
    { step: "connection", connection: false, cryptor: false, media: false },
    { step: "cryptor", connection: true, cryptor: false, media: false },
    { step: "media", connection: true, cryptor: true, media: false },
    { step: "remote stream", connection: true, cryptor: true, media: true },
    { step: "addTrack", connection: true, cryptor: true, media: true },
    { step: "protectSender", connection: true, cryptor: true, media: true },
    { step: "addEventListener", connection: true, cryptor: true, media: true },
  ])("releases everything when $step throws", async ({ step, connection, cryptor: madeCryptor, media: acquired }) => {
    failing = step;
    await expect(setUpCall("call-1", true, { onRemoteTrack: () => {}, onFailed: () => {} })).rejects.toThrow();
    expect(FakeConnection.last?.closed ?? false).toBe(connection);
    expect(cryptor.closed).toBe(madeCryptor);
    expect(tracks.map((t) => t.stopped)).toEqual([acquired, acquired]);
  });

  it("keeps everything running until the link is closed", async () => {
    const link = await setUpCall("call-1", true, { onRemoteTrack: () => {}, onFailed: () => {} });
    expect([FakeConnection.last?.closed, cryptor.closed, ...tracks.map((t) => t.stopped)]).toEqual([false, false, false, false]);
    expect(link.video).toBe(true);
    link.close();
    expect([FakeConnection.last?.closed, cryptor.closed, ...tracks.map((t) => t.stopped)]).toEqual([true, true, true, true]);
  });
});
