// Debian 12 has no emoji font: a pictograph in the page's text draws as an empty box. Marks
// are drawn as inline SVG icons instead.
import { describe, expect, it } from "vitest";

const sources = import.meta.glob(["./**/*.{ts,tsx}", "!./**/*.test.{ts,tsx}"], { query: "?raw", import: "default", eager: true });

describe("the page's text", () => {
  it("holds no emoji", () => {
    expect(Object.keys(sources).length).toBeGreaterThan(50);
    const found = Object.entries(sources).flatMap(([file, text]) =>
      [...String(text).matchAll(/\p{Extended_Pictographic}/gu)].map((m) => `${file}: ${m[0]}`),
    );
    expect(found).toEqual([]);
  });
});
