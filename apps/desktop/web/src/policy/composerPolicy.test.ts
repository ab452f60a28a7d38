import { describe, expect, it } from "vitest";
import { DefaultPolicy, policyHasRules, sendLevel, withBrinted, type ComposerPolicy } from "./composerPolicy";

const locked = { read_once: true, no_forward: true, no_copy: true, screen_protect: true };

describe("withBrinted", () => {
  it("turns on the four protections and keeps both timers", () => {
    const start: ComposerPolicy = { ...DefaultPolicy, expire_in: 3600, expire_after_read: 10 };
    expect(withBrinted(start, true)).toEqual({ ...start, ...locked, brinted: true });
  });

  it("turning it off clears only its own flag", () => {
    const on = withBrinted({ ...DefaultPolicy, expire_in: 3600 }, true);
    expect(withBrinted(on, false)).toEqual({ ...DefaultPolicy, expire_in: 3600, ...locked, brinted: false });
  });

  it("does not change the policy it was given", () => {
    const start = { ...DefaultPolicy };
    withBrinted(start, true);
    expect(start).toEqual(DefaultPolicy);
  });
});

describe("policyHasRules", () => {
  it.each<[string, Partial<ComposerPolicy>, boolean]>([
    ["the default", {}, false],
    ["only delete after reading", { expire_after_read: 10 }, true],
    ["only delete everywhere", { expire_in: 60 }, true],
    ["only view once", { read_once: true }, true],
    ["only no forwarding", { no_forward: true }, true],
    ["only no copying", { no_copy: true }, true],
    ["only screenshot blocking", { screen_protect: true }, true],
    ["only line by line", { brinted: true }, true],
  ])("%s", (_, change, want) => {
    expect(policyHasRules({ ...DefaultPolicy, ...change })).toBe(want);
  });
});

describe("sendLevel", () => {
  it.each([
    [false, "base", "base"],
    [false, "strong", "strong"],
    [true, "base", "ultra"],
    [true, "strong", "ultra"],
  ])("line by line %s with %s chosen sends at %s", (brinted, chosen, want) => {
    expect(sendLevel({ ...DefaultPolicy, brinted }, chosen)).toBe(want);
  });
});
