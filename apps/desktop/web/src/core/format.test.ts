import { describe, expect, it } from "vitest";
import { formatBytes, formatWhen, initials, visibleName } from "./format";

describe("formatBytes", () => {
  it.each([
    [undefined, "—"],
    [null, "—"],
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [10239, "10.0 KB"],
    [10240, "10 KB"],
    [1048576, "1.0 MB"],
    [1024 ** 4 * 2048, "2048 TB"],
  ])("%s gives %s", (n, text) => expect(formatBytes(n)).toBe(text));
});

describe("formatWhen", () => {
  const now = Date.UTC(2026, 0, 15, 12, 0, 0);
  const t = (secondsAgo: number) => now / 1000 - secondsAgo;
  it.each([
    [0, "—"],
    [null, "—"],
    [t(59), "just now"],
    [t(-300), "just now"],
    [t(60), "1 min ago"],
    [t(3599), "59 min ago"],
  ])("%s gives %s", (when, text) => expect(formatWhen(when, now)).toBe(text));

  it("shows the time of day within a day and the date after it", () => {
    const hour = formatWhen(t(3600), now);
    expect(hour).toMatch(/\d:\d\d/);
    expect(formatWhen(t(86399), now)).toMatch(/\d:\d\d/);
    const date = formatWhen(t(86400 * 3), now);
    expect(date).not.toMatch(/:/);
    expect(date).toMatch(/Jan/);
  });
});

describe("initials", () => {
  it.each([
    ["alice", "al"],
    ["alice@example.test", "al"],
    ["a@b", "a"],
    ["@alice", ""],
    ["x", "x"],
    ["", ""],
  ])("%s gives %s", (name, text) => expect(initials(name)).toBe(text));
});

describe("visibleName", () => {
  it.each([
    ["report.pdf", "report.pdf"],
    ["invoice\u202efdp.exe", "invoice<U+202E>fdp.exe"],
    ["a\u200bb\u200d.txt", "a<U+200B>b<U+200D>.txt"],
    ["\u2066x\u2069\ufeff", "<U+2066>x<U+2069><U+FEFF>"],
    ["a\0b", "a<U+0000>b"],
    ["line\nbreak\u007f.txt", "line<U+000A>break<U+007F>.txt"],
    ["שלום.txt", "שלום.txt"],
  ])("%s is shown as %s", (name, shown) => expect(visibleName(name)).toBe(shown));
});
