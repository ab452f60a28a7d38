// The page's side of a call's frame encryption: keys per direction, and each sender and
// receiver hooked through encoded streams or a script transform on the frame worker.
import { trackIdOf, type Direction } from "./frameFormat";
import { importFrameKey, type Result } from "./frameKey";
import { pickFrameMode, type FrameMode } from "./frameMode";
import { newFrameStats, statsKey, type FrameStats } from "./frameStats";
import { makeFrameTransform, pipeFrames, type EncodedFrame } from "./frameTransform";

export const NO_FRAME_MODE_TEXT =
  "This device can't apply Vozero's post-quantum frame encryption, so the call was not started.";
const STATS_WAIT_MS = 1000;

type Endpoint = RTCRtpSender | RTCRtpReceiver;
type EncodedStreams = { readable: ReadableStream<EncodedFrame>; writable: WritableStream<EncodedFrame> };
declare const RTCRtpScriptTransform: new (worker: Worker, options: object) => unknown;

export class FrameCryptor {
  readonly keys = new Map<string, CryptoKey>();
  readonly stats = new Map<string, FrameStats>();

  private constructor(
    readonly callId: string,
    readonly mode: FrameMode,
    readonly worker: Worker | null,
  ) {}

  static create(callId: string): Result<FrameCryptor> {
    const mode = pickFrameMode();
    if (!mode) return { ok: false, error: NO_FRAME_MODE_TEXT };
    if (mode === "streams") return { ok: true, value: new FrameCryptor(callId, mode, null) };
    try {
      const worker = new Worker(new URL("./frameWorker.ts", import.meta.url), { type: "module" });
      return { ok: true, value: new FrameCryptor(callId, mode, worker) };
    } catch (e) {
      return { ok: false, error: e instanceof Error ? e.message : String(e) };
    }
  }

  kid(dir: Direction): string {
    return `${this.callId}:${dir}`;
  }

  async setKey(dir: Direction, raw: Uint8Array<ArrayBuffer>): Promise<Result<void>> {
    // The worker gets its own copy: the transfer would empty ours before the import.
    if (this.worker) this.worker.postMessage({ type: "key", kid: this.kid(dir), key: raw.slice() });
    const key = await importFrameKey(raw);
    if (!key.ok) return key;
    this.keys.set(this.kid(dir), key.value);
    return { ok: true, value: undefined };
  }

  protectSender(sender: RTCRtpSender): void {
    this.attach(sender, "send", sender.track?.kind ?? "audio");
  }

  protectReceiver(receiver: RTCRtpReceiver): void {
    this.attach(receiver, "recv", receiver.track.kind);
  }

  private attach(endpoint: Endpoint, dir: Direction, kind: string): void {
    const track = trackIdOf(kind);
    const kid = this.kid(dir);
    if (this.worker) {
      (endpoint as unknown as { transform: unknown }).transform = new RTCRtpScriptTransform(this.worker, { dir, track, kid });
      return;
    }
    const counters = newFrameStats();
    this.stats.set(statsKey(dir, track), counters);
    const streams = (endpoint as unknown as { createEncodedStreams(): EncodedStreams }).createEncodedStreams();
    const frame = makeFrameTransform(dir, track, () => this.keys.get(kid), counters);
    pipeFrames(streams, frame);
  }

  snapshot(): Promise<Record<string, FrameStats>> {
    const worker = this.worker;
    if (!worker) return Promise.resolve(Object.fromEntries(this.stats));
    return new Promise((resolve) => {
      const done = (stats: Record<string, FrameStats>) => {
        clearTimeout(timer);
        worker.removeEventListener("message", onMessage);
        resolve(stats);
      };
      const onMessage = (e: MessageEvent) => {
        const m = e.data as { type?: unknown; stats?: Record<string, FrameStats> } | null;
        if (m?.type === "stats") done(m.stats ?? {});
      };
      const timer = setTimeout(() => done({}), STATS_WAIT_MS);
      worker.addEventListener("message", onMessage);
      worker.postMessage({ type: "stats" });
    });
  }

  close(): void {
    this.worker?.terminate();
    this.keys.clear();
  }
}
