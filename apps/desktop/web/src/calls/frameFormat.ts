// The layout of an encrypted media frame. Both pages of a call may run different hook
// modes, so every width and byte order here is shared wire format.

export type TrackId = 1 | 2;
export type Direction = "send" | "recv";

export const TRAILER_BYTES = 9;
export const TAG_BYTES = 16;
// What encryption adds to every frame: the trailer and the GCM tag.
export const FRAME_OVERHEAD = TRAILER_BYTES + TAG_BYTES;

// Video is 2, everything else (audio, or a sender without a track) is 1.
export function trackIdOf(kind: string | undefined): TrackId {
  return kind === "video" ? 2 : 1;
}

// The bytes left in the clear so that the receiving depacketiser still sees the VP8
// payload header: 10 bytes on a key frame, 3 on any other video frame, none for audio.
export function clearHeaderLength(track: TrackId, frameType: string | undefined, length: number): number {
  if (track === 1) return 0;
  return Math.min(frameType === "key" ? 10 : 3, length);
}

// Track byte, then the counter as 8 bytes big-endian.
export function frameTrailer(track: TrackId, counter: bigint): Uint8Array<ArrayBuffer> {
  const out = new Uint8Array(TRAILER_BYTES);
  out[0] = track;
  new DataView(out.buffer).setBigUint64(1, counter, false);
  return out;
}

// Three zero bytes, the track byte, the counter: audio and video share a key, so the track
// byte keeps their IVs apart for equal counters.
export function frameIv(track: number, counter: bigint): Uint8Array<ArrayBuffer> {
  const iv = new Uint8Array(12);
  iv[3] = track;
  new DataView(iv.buffer).setBigUint64(4, counter, false);
  return iv;
}

export function readTrailer(data: Uint8Array<ArrayBuffer>, at: number): { track: number; counter: bigint } {
  const view = new DataView(data.buffer, data.byteOffset, data.byteLength);
  return { track: data[at], counter: view.getBigUint64(at + 1, false) };
}

export function concatBytes(...parts: Uint8Array<ArrayBuffer>[]): Uint8Array<ArrayBuffer> {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}
