import { describe, expect, it } from "vitest";
import { addFailureText, alreadyAdded, contactLine, type Contact } from "./contactRecords";

const NOW = 1_700_000_000_000;
const contact = (extra: Partial<Contact> = {}): Contact => ({
  account_id: "a1", username: "bob", display_name: null, state: "unverified", events: [], added_at: NOW / 1000 - 120, ...extra,
});

describe("contact records", () => {
  it.each([
    ["no events", contact(), "Added 2 min ago"],
    ["a nickname", contact({ display_name: "Bobby" }), "bob · Added 2 min ago"],
    [
      "two events, the first one's time",
      contact({
        events: [
          { at: NOW / 1000 - 30, event: { type: "device_added", name: "Phone" } },
          { at: NOW / 1000 - 600, event: { type: "device_revoked" } },
        ],
      }),
      "Added a device (Phone) · Removed a device · just now",
    ],
    ["another event type", contact({ events: [{ at: NOW / 1000 - 300, event: { type: "identity_rotated" } }] }), "Identity rotated · 5 min ago"],
  ])("line with %s", (_name, c, want) => {
    expect(contactLine(c, NOW)).toBe(want);
  });

  it.each([
    ["a username", "bob", true],
    ["a nickname", "bobby", true],
    ["someone else", "carol", false],
  ])("finds %s among the contacts", (_name, typed, want) => {
    expect(alreadyAdded([contact({ display_name: "Bobby" })], typed)).toBe(want);
  });

  it.each([
    ["not found: user", "carol isn't on Vozero yet"],
    ["Server error 404", "carol isn't on Vozero yet"],
    ["NOT_FOUND", "carol isn't on Vozero yet"],
    ["invalid input: cannot add yourself", "invalid input: cannot add yourself"],
  ])("a failure %j reads %j", (error, want) => {
    expect(addFailureText("carol", error)).toBe(want);
  });
});
