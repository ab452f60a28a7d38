import { describe, expect, it } from "vitest";
import { keepOpened, openedDeadline } from "./keepOpened";
import type { MessageView } from "./views";

const msg = (id: string, policy: MessageView["policy"], read_at: number | null = null) => ({ id, policy, read_at }) as MessageView;

describe("openedDeadline", () => {
  it.each([
    ["no rules", {}, null, Infinity],
    ["a deletion time", { expires_at: 500 }, null, 500],
    ["after reading, once read", { expire_after_read: 10 }, 100, 110],
    ["after reading, not read yet", { expire_after_read: 10 }, null, Infinity],
    ["after reading of 0", { expire_after_read: 0 }, 100, Infinity],
    ["the earlier of both", { expires_at: 105, expire_after_read: 10 }, 100, 105],
    ["view-once alone", { read_once: true }, 100, Infinity],
  ])("%s", (_n, policy, readAt, want) => {
    expect(openedDeadline(msg("m", policy, readAt))).toBe(want);
  });
});

describe("keepOpened", () => {
  const opened = new Map([
    ["a", msg("a", { expire_after_read: 10 }, 100)],
    ["b", msg("b", { read_once: true }, 100)],
  ]);
  it("keeps the same map while nothing is dropped", () => {
    expect(keepOpened(opened, [msg("a", {}), msg("b", {})], 109.9)).toBe(opened);
  });
  it("drops a copy whose time has come and one whose message left the thread", () => {
    expect([...keepOpened(opened, [msg("a", {}), msg("b", {})], 110).keys()]).toEqual(["b"]);
    expect([...keepOpened(opened, [msg("a", {})], 0).keys()]).toEqual(["a"]);
  });
});
