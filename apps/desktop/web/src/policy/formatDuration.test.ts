import { describe, expect, it } from "vitest";
import { formatDuration } from "./formatDuration";

describe("formatDuration", () => {
  it.each([
    [0, "0s"],
    [59, "59s"],
    [60, "1m"],
    [89, "1m"],
    [90, "2m"],
    [3599, "60m"],
    [3600, "1h"],
    [5399, "1h"],
    [5400, "2h"],
    [86399, "24h"],
    [86400, "1d"],
    [129600, "2d"],
    [604800, "7d"],
  ])("%i seconds read %s", (n, want) => {
    expect(formatDuration(n)).toBe(want);
  });
});
