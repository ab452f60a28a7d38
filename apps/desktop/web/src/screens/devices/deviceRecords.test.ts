import { describe, expect, it } from "vitest";
import { canApprove, keyLabel, type PendingRequest } from "./deviceRecords";

describe("device records", () => {
  it.each([
    ["0a1b2c3d4e5f6071ffee", "0A1B 2C3D 4E5F 6071"],
    ["0a1b2c3d4e5f6071", "0A1B 2C3D 4E5F 6071"],
    ["0a1b2c3d4e", "0A1B 2C3D"],
    ["abc", ""],
    ["", ""],
  ])("keyLabel(%s) is %j", (fp, want) => {
    expect(keyLabel(fp)).toBe(want);
  });

  const request: PendingRequest = { id: "r", device_name: "Laptop", kind: "desktop", created_at: 1, code: "123 456" };
  it.each([
    ["with a code", request, true],
    ["without a code", { ...request, code: null }, false],
    ["with an empty code", { ...request, code: "" }, false],
    ["failing its integrity check", { ...request, warning: "enrollment request failed its integrity check — do not approve" }, false],
    ["with a null warning", { ...request, warning: null }, true],
  ])("a request %s can be approved: %s", (_name, r, want) => {
    expect(canApprove(r)).toBe(want);
  });
});
