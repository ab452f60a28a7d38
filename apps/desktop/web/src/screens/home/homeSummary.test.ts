import { describe, expect, it } from "vitest";
import { activeDevices, greeting, securityNotice, storageFill, storageLine } from "./homeSummary";

describe("Home summaries", () => {
  it.each([
    [0, "Good morning"],
    [11, "Good morning"],
    [12, "Good afternoon"],
    [17, "Good afternoon"],
    [18, "Good evening"],
    [23, "Good evening"],
  ])("greets at %i o'clock with %s", (hour, want) => {
    expect(greeting(hour)).toBe(want);
  });

  it.each([
    ["the latest attention event", [{ kind: "device_revoked", detail: "a" }, { kind: "message_rejected", detail: "b" }, { kind: "credential_changed", detail: "c" }], "b"],
    ["none for other kinds", [{ kind: "device_revoked", detail: "a" }, { kind: "verification_mismatch", detail: "b" }], undefined],
    ["an own-identity warning", [{ kind: "own_identity_warning", detail: "o" }], "o"],
  ])("notice: %s", (_name, events, want) => {
    expect(securityNotice(events.map((e) => ({ at: 1, ...e })))?.detail).toBe(want);
  });

  it("counts only active devices", () => {
    expect(activeDevices([{ status: "active" }, { status: "revoked" }, { status: "pending" }, {}, { status: "active" }])).toBe(2);
  });

  it.each([
    [{ used_bytes: 1536, quota_bytes: 10240, objects: 1 }, "1.5 KB of 10 KB used · 1 item", 15],
    [{ used_bytes: 0, quota_bytes: 1024, objects: 0 }, "0 B of 1.0 KB used · 0 items", 0],
    [{ used_bytes: 2048, quota_bytes: 0, objects: 2 }, "2.0 KB of custom used · 2 items", 0],
    [{ used_bytes: 2048, quota_bytes: null, objects: 2 }, "2.0 KB of custom used · 2 items", 0],
    [{ used_bytes: 4096, quota_bytes: 1024, objects: 3 }, "4.0 KB of 1.0 KB used · 3 items", 100],
  ])("storage %j reads %s and fills %i%%", (usage, line, fill) => {
    expect(storageLine(usage)).toBe(line);
    expect(storageFill(usage)).toBe(fill);
  });
});
