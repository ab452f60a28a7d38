import { describe, expect, it, vi } from "vitest";
import { addUnread, onSyncStored, storedBy, syncNow } from "./unread";

describe("unread count", () => {
  it.each([
    ["adds on Home", 0, "home", 3, 3],
    ["adds to an earlier count", 3, "send", 2, 5],
    ["drops while Messages is shown", 0, "messages", 4, 0],
    ["keeps the count for nothing new", 5, "home", 0, 5],
  ])("%s", (_name, count, route, stored, want) => {
    expect(addUnread(count, route, stored)).toBe(want);
  });

  it.each([
    [{ new: 2 }, 2],
    [{ new: 0 }, 0],
    [{ new: -1 }, 0],
    [{ new: "3" }, 0],
    [{}, 0],
    [null, 0],
    [[], 0],
  ])("reads the stored count of %j as %i", (reply, want) => {
    expect(storedBy(reply)).toBe(want);
  });

  it("tells every listener what any sync stored, and passes failures on", async () => {
    const heard = vi.fn();
    const stop = onSyncStored(heard);
    await syncNow(async () => ({ new: 2 }));
    await syncNow(async () => ({ new: 0 }));
    await expect(syncNow(async () => Promise.reject(new Error("unknown command sync")))).rejects.toThrow("unknown command sync");
    stop();
    await syncNow(async () => ({ new: 1 }));
    expect(heard.mock.calls).toEqual([[2]]);
  });
});
