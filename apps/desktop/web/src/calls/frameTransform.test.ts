import { describe, expect, it } from "vitest";
import { FRAME_OVERHEAD, frameIv, type Direction, type TrackId } from "./frameFormat";
import { pickFrameMode } from "./frameMode";
import { newFrameStats, type FrameStats } from "./frameStats";
import { makeFrameTransform, type EncodedFrame } from "./frameTransform";
import { importFrameKey } from "./frameKey";

async function key(fill: number): Promise<CryptoKey> {
  const k = await importFrameKey(new Uint8Array(32).fill(fill));
  if (!k.ok) throw new Error(k.error);
  return k.value;
}

function bytes(n: number): Uint8Array<ArrayBuffer> {
  const out = new Uint8Array(n);
  for (let i = 0; i < n; i++) out[i] = (i * 7 + 1) & 0xff;
  return out;
}

// Runs one transform over the frames and returns what it passed on and its counters.
async function run(dir: Direction, track: TrackId, k: CryptoKey | undefined, frames: EncodedFrame[]) {
  const stats: FrameStats = newFrameStats();
  const out: EncodedFrame[] = [];
  const fn = makeFrameTransform(dir, track, () => k, stats);
  for (const f of frames) await fn({ ...f }, { enqueue: (x) => out.push(x) });
  return { out, stats };
}

const hex = (b: ArrayBuffer | Uint8Array) => Buffer.from(b instanceof Uint8Array ? b : new Uint8Array(b)).toString("hex");

describe("sealed frame layout", () => {
  it.each([
    { name: "audio", track: 1 as TrackId, type: undefined, len: 100, clear: 0 },
    { name: "video key frame", track: 2 as TrackId, type: "key", len: 1000, clear: 10 },
    { name: "video delta frame", track: 2 as TrackId, type: "delta", len: 1000, clear: 3 },
    { name: "video frame shorter than its header", track: 2 as TrackId, type: "key", len: 4, clear: 4 },
  ])("$name keeps $clear bytes clear and grows by 25", async ({ track, type, len, clear }) => {
    const plain = bytes(len);
    const { out } = await run("send", track, await key(1), [{ data: plain.slice().buffer, type }, { data: plain.slice().buffer, type }]);
    expect(out.map((f) => f.data.byteLength)).toEqual([len + FRAME_OVERHEAD, len + FRAME_OVERHEAD]);
    const [first, second] = out.map((f) => new Uint8Array(f.data));
    expect(hex(first.subarray(0, clear))).toBe(hex(plain.subarray(0, clear)));
    expect(hex(first.subarray(clear, clear + 9))).toBe(`0${track}0000000000000000`);
    expect(hex(second.subarray(clear, clear + 9))).toBe(`0${track}0000000000000001`);
    // The body, when there is one, must not travel as it was.
    if (len > clear) expect(hex(first.subarray(clear + 9, clear + 9 + len - clear))).not.toBe(hex(plain.subarray(clear)));
  });

  it("gives audio and video different IVs for the same counter", () => {
    expect(hex(frameIv(2, 5n))).toBe("000000020000000000000005");
    expect(hex(frameIv(1, 5n))).not.toBe(hex(frameIv(2, 5n)));
  });
});

describe("receiving", () => {
  const sealAudio = async (n: number) => (await run("send", 1, await key(1), Array.from({ length: n }, () => ({ data: bytes(100).buffer })))).out;

  it("round-trips audio and video frames", async () => {
    const k = await key(1);
    for (const [track, type] of [[1, undefined], [2, "key"], [2, "delta"]] as [TrackId, string | undefined][]) {
      const sent = await run("send", track, k, [{ data: bytes(300).buffer, type }]);
      const got = await run("recv", track, k, sent.out);
      expect(hex(got.out[0].data)).toBe(hex(bytes(300)));
      expect(got.stats).toEqual({ ok: 1, dropped: 0, failed: 0, kf: type === "key" ? 1 : 0 });
    }
  });

  it.each([
    {
      name: "a wrong key",
      frames: async () => sealAudio(3),
      recvKey: () => key(2),
      passed: 0,
      stats: { ok: 0, dropped: 0, failed: 3, kf: 0 },
    },
    {
      name: "the same frame twice, then an older one",
      frames: async () => {
        const [a, b] = await sealAudio(2);
        return [b, { ...b }, a];
      },
      recvKey: () => key(1),
      passed: 1,
      stats: { ok: 1, dropped: 0, failed: 2, kf: 0 },
    },
    {
      name: "a video frame replayed to the audio receiver",
      frames: async () => (await run("send", 2, await key(1), [{ data: bytes(200).buffer, type: "delta" }])).out,
      recvKey: () => key(1),
      passed: 0,
      stats: { ok: 0, dropped: 0, failed: 1, kf: 0 },
    },
    {
      name: "a frame of 24 bytes",
      frames: async () => [{ data: new Uint8Array(24).buffer }],
      recvKey: () => key(1),
      passed: 0,
      stats: { ok: 0, dropped: 0, failed: 1, kf: 0 },
    },
    {
      name: "one flipped bit in the trailer",
      frames: async () => {
        const [a] = await sealAudio(1);
        const b = new Uint8Array(a.data);
        b[8] ^= 1;
        return [{ data: b.buffer }];
      },
      recvKey: () => key(1),
      passed: 0,
      stats: { ok: 0, dropped: 0, failed: 1, kf: 0 },
    },
    {
      name: "no key yet",
      frames: async () => sealAudio(2),
      recvKey: async () => undefined,
      passed: 0,
      stats: { ok: 0, dropped: 2, failed: 0, kf: 0 },
    },
  ])("refuses $name", async ({ frames, recvKey, passed, stats }) => {
    const got = await run("recv", 1, await recvKey(), await frames());
    expect(got.out.length).toBe(passed);
    expect(got.stats).toEqual(stats);
  });

  it("refuses a video frame whose clear header was changed", async () => {
    const k = await key(1);
    const [sealed] = (await run("send", 2, k, [{ data: bytes(50).buffer, type: "key" }])).out;
    const b = new Uint8Array(sealed.data);
    b[0] ^= 0x80;
    const got = await run("recv", 2, k, [{ data: b.buffer, type: "key" }]);
    expect(got.stats.failed).toBe(1);
  });

  it("authenticates a frame of exactly 25 bytes (an empty audio frame)", async () => {
    const k = await key(1);
    const sent = await run("send", 1, k, [{ data: new ArrayBuffer(0) }]);
    expect(sent.out[0].data.byteLength).toBe(25);
    expect((await run("recv", 1, k, sent.out)).stats.ok).toBe(1);
  });

  it("never sends a frame before the key is set", async () => {
    const got = await run("send", 1, undefined, [{ data: bytes(10).buffer }]);
    expect(got).toEqual({ out: [], stats: { ok: 0, dropped: 1, failed: 0, kf: 0 } });
  });
});

describe("pickFrameMode", () => {
  function Script() {}
  const streams = { RTCRtpSender: { prototype: { createEncodedStreams() {} } } };
  it.each([
    { search: "", scope: { ...streams, RTCRtpScriptTransform: Script }, mode: "streams" },
    { search: "?e2ee=script", scope: { ...streams, RTCRtpScriptTransform: Script }, mode: "script" },
    { search: "?e2ee=script", scope: streams, mode: "streams" },
    { search: "?e2ee=streams", scope: { RTCRtpScriptTransform: Script }, mode: "script" },
    { search: "", scope: {}, mode: null },
  ])("$search on $scope gives $mode", ({ search, scope, mode }) => {
    expect(pickFrameMode(search, scope)).toBe(mode);
  });
});
