// A long thread is put on screen newest first, a step at a time: rendering ten thousand
// bubbles at once would hold the page for seconds, while a step keeps each task short and
// the newest messages show at once.
import { useEffect, useState } from "react";

export const TAIL_STEP = 100;

// How many of the last `total` entries to render; starts over when `resetKey` changes.
export function useGrowingTail(total: number, resetKey: unknown): number {
  const [shown, setShown] = useState(TAIL_STEP);
  useEffect(() => setShown(TAIL_STEP), [resetKey]);
  useEffect(() => {
    if (shown >= total) return;
    const timer = setTimeout(() => setShown((n) => n + TAIL_STEP), 0);
    return () => clearTimeout(timer);
  }, [shown, total]);
  return Math.min(shown, total);
}
