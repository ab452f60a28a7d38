import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startEnrollmentWait } from "./enrollmentWait";

// Replies are taken from the lists in order; an Error entry fails the call.
function fixture(codes: unknown[], completions: unknown[]) {
  const next = (list: unknown[]) => {
    const item = list.length > 1 ? list.shift() : list[0];
    return item instanceof Error ? Promise.reject(item) : Promise.resolve(item);
  };
  const calls = { code: vi.fn(() => next(codes) as Promise<{ code?: unknown }>), complete: vi.fn(() => next(completions) as Promise<{ done?: unknown }>) };
  const events = { onCode: vi.fn(), onDone: vi.fn(), onFinalError: vi.fn() };
  return { calls, events, stop: startEnrollmentWait(calls, events) };
}

describe("the enrollment wait", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("makes no call in its first 2500 ms, then polls for the code, then for completion", async () => {
    const f = fixture([{ code: null }, { code: "123 456" }], [{ done: false }, { done: true }]);
    await vi.advanceTimersByTimeAsync(2499);
    expect(f.calls.code).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(f.events.onCode).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(2500);
    expect(f.events.onCode).toHaveBeenCalledWith("123 456");
    expect(f.calls.code).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(2499);
    expect(f.calls.complete).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(2501);
    expect(f.calls.complete).toHaveBeenCalledTimes(2);
    expect(f.events.onDone).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(10000);
    expect(f.calls.complete).toHaveBeenCalledTimes(2);
    expect(f.calls.code).toHaveBeenCalledTimes(2);
  });

  it.each([
    ["a network error", new Error("network error: connection refused")],
    ["a server error", new Error("server error 503: unavailable")],
    ["no pending enrollment yet", new Error("invalid input: approved without code comparison")],
  ])("keeps polling after %s", async (_name, error) => {
    const f = fixture([{ code: "111 222" }], [error]);
    await vi.advanceTimersByTimeAsync(2500 * 5);
    expect(f.calls.complete).toHaveBeenCalledTimes(4);
    expect(f.events.onFinalError).not.toHaveBeenCalled();
    f.stop();
    await vi.advanceTimersByTimeAsync(2500 * 5);
    expect(f.calls.complete).toHaveBeenCalledTimes(4);
  });

  it.each([
    ["rejected", "invalid input: enrollment rejected"],
    ["expired", "invalid input: enrollment expired"],
    ["failed", "invalid input: enrollment failed"],
    ["an identity mismatch", "needs re-verification: account identity does not match the confirmed code"],
  ])("stops when the enrollment was %s and hands over the text", async (_name, text) => {
    const f = fixture([{ code: "111 222" }], [{ done: false }, new Error(text)]);
    await vi.advanceTimersByTimeAsync(2500 * 3);
    expect(f.events.onFinalError).toHaveBeenCalledWith(text);
    await vi.advanceTimersByTimeAsync(2500 * 4);
    expect(f.calls.complete).toHaveBeenCalledTimes(2);
    expect(f.events.onDone).not.toHaveBeenCalled();
  });

  it("a final error of the code request stops it too", async () => {
    const f = fixture([new Error("invalid input: enrollment rejected")], [{ done: true }]);
    await vi.advanceTimersByTimeAsync(2500 * 3);
    expect(f.calls.code).toHaveBeenCalledTimes(1);
    expect(f.events.onFinalError).toHaveBeenCalledWith("invalid input: enrollment rejected");
  });
});
