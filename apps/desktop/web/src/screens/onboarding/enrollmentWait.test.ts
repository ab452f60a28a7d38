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

  // The failures the core leaves as errors: the next poll may pass.
  it.each([
    ["a network error", new Error("network: connection refused")],
    ["a server error", new Error("server error 503: unavailable")],
    ["a locked profile", "Locked"],
  ])("keeps polling after %s", async (_name, error) => {
    const f = fixture([{ code: "111 222" }], [error instanceof Error ? error : new Error(error)]);
    await vi.advanceTimersByTimeAsync(2500 * 5);
    expect(f.calls.complete).toHaveBeenCalledTimes(4);
    expect(f.events.onFinalError).not.toHaveBeenCalled();
    f.stop();
    await vi.advanceTimersByTimeAsync(2500 * 5);
    expect(f.calls.complete).toHaveBeenCalledTimes(4);
  });

  // The replies as the core gives them when no later poll can mend the failure; the
  // texts are whatever the core chose, the code alone decides.
  it.each([
    ["rejected", { done: false, ended: "refused", error: "invalid input: enrollment rejected" }],
    ["refused by a check", { done: false, ended: "refused", error: "invalid input: device not in identity log" }],
    ["an identity mismatch", { done: false, ended: "identity_mismatch", error: "The account identity did not match the one confirmed during enrollment." }],
  ])("stops when the enrollment was %s and hands over the text", async (_name, reply) => {
    const f = fixture([{ code: "111 222" }], [{ done: false }, reply]);
    await vi.advanceTimersByTimeAsync(2500 * 3);
    expect(f.events.onFinalError).toHaveBeenCalledTimes(1);
    expect(f.events.onFinalError).toHaveBeenCalledWith(reply.error);
    await vi.advanceTimersByTimeAsync(2500 * 4);
    expect(f.calls.complete).toHaveBeenCalledTimes(2);
    expect(f.events.onDone).not.toHaveBeenCalled();
  });

  it("an error whose text reads like a final one keeps the wait going", async () => {
    const f = fixture([{ code: "111 222" }], [new Error("invalid input: enrollment rejected")]);
    await vi.advanceTimersByTimeAsync(2500 * 3);
    expect(f.calls.complete).toHaveBeenCalledTimes(2);
    expect(f.events.onFinalError).not.toHaveBeenCalled();
    f.stop();
  });

  it("a final reply of the code request stops it too", async () => {
    const f = fixture([{ code: null, ended: "refused", error: "invalid input: account fingerprint" }], [{ done: true }]);
    await vi.advanceTimersByTimeAsync(2500 * 3);
    expect(f.calls.code).toHaveBeenCalledTimes(1);
    expect(f.calls.complete).not.toHaveBeenCalled();
    expect(f.events.onFinalError).toHaveBeenCalledWith("invalid input: account fingerprint");
  });
});
