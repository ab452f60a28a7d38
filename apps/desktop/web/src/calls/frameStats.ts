// Counters of one frame transform, kept under "direction:track" so that a later transform
// for the same direction and track continues them.
import type { Direction, TrackId } from "./frameFormat";

export type FrameStats = { ok: number; dropped: number; failed: number; kf: number };

export function newFrameStats(): FrameStats {
  return { ok: 0, dropped: 0, failed: 0, kf: 0 };
}

export function statsKey(dir: Direction, track: TrackId): string {
  return `${dir}:${track}`;
}
