// A polled list usually comes back unchanged. Entries equal to the previous entry of the
// same id are replaced by that previous object, and a list equal in every entry by the
// previous list, so that memoised rows and the screen itself skip the render.
export function reuseUnchanged<T extends { id: string }>(prev: T[], next: T[]): T[] {
  const before = new Map(prev.map((item) => [item.id, item]));
  let same = prev.length === next.length;
  const out = next.map((item, i) => {
    const old = before.get(item.id);
    if (old !== undefined && JSON.stringify(old) === JSON.stringify(item)) {
      if (prev[i] !== old) same = false;
      return old;
    }
    same = false;
    return item;
  });
  return same ? prev : out;
}
