import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Modal } from "./Modal";
import { runWithToast, ToastProvider } from "./toast";
import { ERROR_TOAST_MS, toast, ToastHost, TOAST_MS, type Toast } from "./toastHost";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("toast host timers", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function host() {
    const seen: (Toast | null)[] = [];
    return { h: new ToastHost((t) => seen.push(t)), seen };
  }

  it("hides a toast after 3200 ms and an error toast after 6000 ms", () => {
    const { h } = host();
    h.show("saved");
    vi.advanceTimersByTime(TOAST_MS - 1);
    expect(h.current()).toEqual({ text: "saved", isError: false });
    vi.advanceTimersByTime(1);
    expect(h.current()).toBeNull();
    h.show("failed", true);
    vi.advanceTimersByTime(ERROR_TOAST_MS - 1);
    expect(h.current()?.isError).toBe(true);
    vi.advanceTimersByTime(1);
    expect(h.current()).toBeNull();
  });

  it("lets an earlier timer hide a newer toast", () => {
    const { h } = host();
    h.show("saved");
    vi.advanceTimersByTime(3000);
    h.show("failed", true);
    expect(h.current()?.text).toBe("failed");
    vi.advanceTimersByTime(200);
    expect(h.current()).toBeNull();
  });

  it("cancels its timers once closed: an unmounted provider is never called", () => {
    const { h, seen } = host();
    h.show("saved");
    h.show("failed", true);
    h.close();
    vi.advanceTimersByTime(ERROR_TOAST_MS);
    expect(seen).toEqual([{ text: "saved", isError: false }, { text: "failed", isError: true }]);
  });

  it("does nothing without a provider", () => {
    expect(() => toast("nobody listens")).not.toThrow();
  });
});

describe("ToastProvider, runWithToast and Modal", () => {
  let container: HTMLDivElement;
  let root: Root;
  beforeEach(() => {
    container = document.createElement("div");
    document.body.appendChild(container);
    root = createRoot(container);
  });
  afterEach(() => {
    act(() => root.unmount());
    container.remove();
  });

  it("shows failures as error toasts and successes as plain ones", async () => {
    let runner: ReturnType<typeof runWithToast> | null = null;
    function Screen() {
      runner = runWithToast();
      return <span id="busy">{String(runner.busy)}</span>;
    }
    act(() => root.render(<ToastProvider><Screen /></ToastProvider>));

    let result: unknown;
    await act(async () => {
      result = await runner!.run(() => Promise.reject("Locked"));
    });
    expect(result).toBeUndefined();
    expect(container.querySelector(".toast.err")?.textContent).toBe("Locked");
    expect(container.querySelector(".toast")?.getAttribute("role")).toBe("status");

    await act(async () => {
      result = await runner!.run(async () => ({ done: true }), "Saved");
    });
    expect(result).toEqual({ done: true });
    expect(container.querySelector(".toast:not(.err)")?.textContent).toBe("Saved");
    expect(container.querySelector("#busy")?.textContent).toBe("false");
  });

  it("closes a modal only on a press that starts on the backdrop", () => {
    const close = vi.fn();
    act(() => root.render(<Modal onClose={close}><button id="inside">x</button></Modal>));
    const press = (el: Element) => el.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    act(() => press(container.querySelector("#inside")!));
    act(() => press(container.querySelector(".modal")!));
    expect(close).not.toHaveBeenCalled();
    act(() => press(container.querySelector(".modal-bg")!));
    expect(close).toHaveBeenCalledTimes(1);
  });
});
