import { describe, expect, it } from "vitest";
import { reuseUnchanged } from "./reuseUnchanged";

describe("reuseUnchanged", () => {
  const prev = [{ id: "a", v: 1 }, { id: "b", v: 2 }];
  it("returns the previous list for an equal reply", () => {
    expect(reuseUnchanged(prev, [{ id: "a", v: 1 }, { id: "b", v: 2 }])).toBe(prev);
  });
  it.each([
    ["a changed entry", [{ id: "a", v: 1 }, { id: "b", v: 3 }]],
    ["a new entry", [{ id: "a", v: 1 }, { id: "b", v: 2 }, { id: "c", v: 0 }]],
    ["a removed entry", [{ id: "a", v: 1 }]],
    ["a new order", [{ id: "b", v: 2 }, { id: "a", v: 1 }]],
  ])("returns the new list for %s, reusing the equal entries", (_n, next) => {
    const out = reuseUnchanged(prev, next);
    expect(out).not.toBe(prev);
    expect(out).toEqual(next);
    for (const item of out) {
      const old = prev.find((p) => p.id === item.id);
      if (old && old.v === item.v) expect(item).toBe(old);
    }
  });
});
