// The per-frame encryption shared by both hook modes: AES-256-GCM over the frame body,
// with the clear header and the trailer authenticated as additional data.
import {
  clearHeaderLength,
  concatBytes,
  FRAME_OVERHEAD,
  frameIv,
  frameTrailer,
  readTrailer,
  TRAILER_BYTES,
  type Direction,
  type TrackId,
} from "./frameFormat";
import type { FrameStats } from "./frameStats";

// The part of an encoded audio or video frame the transform uses. Audio frames carry no
// type.
export type EncodedFrame = { data: ArrayBuffer; type?: string };
export type FrameSink = { enqueue(frame: EncodedFrame): void };
export type KeyLookup = () => CryptoKey | undefined;
export type FrameFunction = (frame: EncodedFrame, controller: FrameSink) => Promise<void>;

export function makeFrameTransform(dir: Direction, track: TrackId, key: KeyLookup, stats: FrameStats): FrameFunction {
  return dir === "send" ? sendTransform(track, key, stats) : recvTransform(track, key, stats);
}

function passOn(frame: EncodedFrame, track: TrackId, stats: FrameStats, controller: FrameSink): void {
  if (track === 2 && frame.type === "key") stats.kf++;
  stats.ok++;
  controller.enqueue(frame);
}

// Runs every frame of an endpoint's encoded stream through a frame function. A broken
// stream ends the endpoint's media, not the page.
export function pipeFrames(streams: { readable: ReadableStream<EncodedFrame>; writable: WritableStream<EncodedFrame> }, frame: FrameFunction): void {
  streams.readable
    .pipeThrough(new TransformStream<EncodedFrame, EncodedFrame>({ transform: (f, c) => frame(f, c) }))
    .pipeTo(streams.writable)
    .catch(() => {});
}

function sendTransform(track: TrackId, key: KeyLookup, stats: FrameStats): FrameFunction {
  // Each sender has its own counter; it only moves past frames that were really sent, so
  // no IV is ever used twice under one key and track.
  let counter = 0n;
  return async (frame, controller) => {
    const k = key();
    if (!k) {
      stats.dropped++; // never sent in the clear
      return;
    }
    try {
      const plain = new Uint8Array(frame.data);
      const h = clearHeaderLength(track, frame.type, plain.length);
      const header = plain.subarray(0, h);
      const trailer = frameTrailer(track, counter);
      const sealed = await crypto.subtle.encrypt(
        { name: "AES-GCM", iv: frameIv(track, counter), additionalData: concatBytes(header, trailer), tagLength: 128 },
        k,
        plain.subarray(h),
      );
      counter++;
      frame.data = concatBytes(header, trailer, new Uint8Array(sealed)).buffer;
    } catch {
      stats.failed++;
      return;
    }
    passOn(frame, track, stats, controller);
  };
}

function recvTransform(track: TrackId, key: KeyLookup, stats: FrameStats): FrameFunction {
  // Below 0 so that the first frame, counter 0, is accepted.
  let lastAccepted = -1n;
  return async (frame, controller) => {
    const k = key();
    if (!k) {
      stats.dropped++;
      return;
    }
    try {
      const sealed = new Uint8Array(frame.data);
      const h = clearHeaderLength(track, frame.type, sealed.length);
      if (sealed.length < h + FRAME_OVERHEAD) throw new Error("short");
      const { track: sentTrack, counter } = readTrailer(sealed, h);
      // Audio and video share a key: a frame sealed for the other track authenticates
      // here too, and without this a recorded video frame could be replayed to the audio
      // receiver past its counter check.
      if (sentTrack !== track) throw new Error("track");
      const plain = await crypto.subtle.decrypt(
        { name: "AES-GCM", iv: frameIv(sentTrack, counter), additionalData: sealed.subarray(0, h + TRAILER_BYTES), tagLength: 128 },
        k,
        sealed.subarray(h + TRAILER_BYTES),
      );
      if (counter <= lastAccepted) throw new Error("replay");
      lastAccepted = counter;
      frame.data = concatBytes(sealed.subarray(0, h), new Uint8Array(plain)).buffer;
    } catch {
      stats.failed++;
      return;
    }
    passOn(frame, track, stats, controller);
  };
}
