// The frame worker of the "script" mode: the web view hands it one transform per protected
// sender or receiver; the page hands it keys and asks it for counters.
import type { Direction, TrackId } from "./frameFormat";
import { newFrameStats, statsKey, type FrameStats } from "./frameStats";
import { makeFrameTransform, pipeFrames, type EncodedFrame } from "./frameTransform";
import { importFrameKey } from "./frameKey";

type Transformer = {
  readable: ReadableStream<EncodedFrame>;
  writable: WritableStream<EncodedFrame>;
  options: { dir: Direction; track: TrackId; kid: string };
  generateKeyFrame?: () => Promise<unknown>;
  sendKeyFrameRequest?: () => Promise<unknown>;
};
type Registration = { transformer: Transformer; dir: Direction; track: TrackId; kid: string };

const KEY_FRAME_INTERVAL_MS = 2000;
const KEY_FRAME_REPEATS = 15;

const keys = new Map<string, CryptoKey>();
const stats = new Map<string, FrameStats>();
const registered = new Map<string, Registration>();

// A new key is useless to the peer's decoder until a key frame under it arrives: ask for
// one on every video transform of that key id, repeatedly while the call settles.
function requestKeyFrames(kid: string): void {
  for (const r of registered.values()) {
    if (r.kid !== kid || r.track !== 2) continue;
    const ask = r.dir === "send" ? r.transformer.generateKeyFrame : r.transformer.sendKeyFrameRequest;
    if (typeof ask !== "function") continue;
    try {
      ask.call(r.transformer)?.catch?.(() => {});
    } catch {
      // An engine that refuses simply gets no request.
    }
  }
}

async function onKey(kid: string, raw: Uint8Array<ArrayBuffer>): Promise<void> {
  const key = await importFrameKey(raw);
  raw.fill(0);
  if (!key.ok) return;
  keys.set(kid, key.value);
  requestKeyFrames(kid);
  let left = KEY_FRAME_REPEATS;
  const timer = setInterval(() => {
    requestKeyFrames(kid);
    if (--left === 0) clearInterval(timer);
  }, KEY_FRAME_INTERVAL_MS);
}

function onTransform(transformer: Transformer): void {
  const { dir, kid } = transformer.options;
  const track: TrackId = transformer.options.track === 2 ? 2 : 1;
  const sk = statsKey(dir, track);
  const counters = stats.get(sk) ?? newFrameStats();
  stats.set(sk, counters);
  registered.set(sk, { transformer, dir, track, kid });
  const frame = makeFrameTransform(dir, track, () => keys.get(kid), counters);
  pipeFrames(transformer, frame);
  if (keys.has(kid)) requestKeyFrames(kid);
}

const scope = self as unknown as {
  onmessage: ((e: MessageEvent) => void) | null;
  onrtctransform: ((e: { transformer: Transformer }) => void) | null;
  postMessage(m: unknown): void;
};

scope.onmessage = (e: MessageEvent) => {
  const m = e.data as { type?: unknown; kid?: unknown; key?: unknown } | null;
  if (m?.type === "key" && typeof m.kid === "string" && m.key instanceof Uint8Array) void onKey(m.kid, m.key as Uint8Array<ArrayBuffer>);
  else if (m?.type === "stats") scope.postMessage({ type: "stats", stats: Object.fromEntries(stats) });
};
scope.onrtctransform = (e) => onTransform(e.transformer);
