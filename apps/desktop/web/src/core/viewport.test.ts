import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FOCUS_CENTRE_DELAY_MS, trackVisualViewport } from "./viewport";

// A visual viewport whose height the test sets before firing its events.
class FakeViewport extends EventTarget {
  height = 612.6;
}

// The page's document under a window whose visual viewport the test provides.
let stop = () => {};
function fakeWindow(viewport: FakeViewport | null) {
  const doc = document;
  doc.documentElement.style.removeProperty("--app-height");
  doc.body.innerHTML = `<input id="text"><textarea id="area"></textarea><select id="pick"></select><input id="box" type="checkbox"><button id="go">Go</button>`;
  const win = { visualViewport: viewport, document: doc, setTimeout: (f: () => void, ms: number) => setTimeout(f, ms) };
  stop = trackVisualViewport(win as unknown as Window);
  const el = (id: string) => doc.getElementById(id) as HTMLElement;
  return { doc, el, height: () => doc.documentElement.style.getPropertyValue("--app-height") };
}

describe("the visual viewport", () => {
  const scrolled: [string, ScrollIntoViewOptions | boolean | undefined][] = [];
  beforeEach(() => {
    vi.useFakeTimers();
    // jsdom lays nothing out: record the scrolls instead.
    HTMLElement.prototype.scrollIntoView = function (this: HTMLElement, arg?: ScrollIntoViewOptions | boolean) {
      scrolled.push([this.id, arg]);
    };
  });
  afterEach(() => {
    stop();
    scrolled.length = 0;
    vi.useRealTimers();
  });

  it("sets --app-height to its height in whole pixels, again on each resize and scroll", () => {
    const viewport = new FakeViewport();
    const w = fakeWindow(viewport);
    expect(w.height()).toBe("613px");
    viewport.height = 400.4;
    viewport.dispatchEvent(new Event("resize"));
    expect(w.height()).toBe("400px");
    viewport.height = 500.5;
    viewport.dispatchEvent(new Event("scroll"));
    expect(w.height()).toBe("501px");
  });

  it("leaves --app-height unset and scrolls nothing without one", () => {
    const w = fakeWindow(null);
    w.el("text").focus();
    vi.advanceTimersByTime(1000);
    expect(w.height()).toBe("");
    expect(scrolled).toEqual([]);
  });

  it.each([
    ["text", true],
    ["area", true],
    ["pick", true],
    ["box", false],
    ["go", false],
  ])("on a resize centres the focused %s only if one types into it", (id, centred) => {
    const viewport = new FakeViewport();
    const w = fakeWindow(viewport);
    w.el(id).focus();
    expect(w.doc.activeElement).toBe(w.el(id));
    scrolled.length = 0;
    viewport.dispatchEvent(new Event("resize"));
    expect(scrolled).toEqual(centred ? [[id, { block: "center", behavior: "smooth" }]] : []);
  });

  it("centres what has the focus 320 ms after a field gains it", () => {
    const w = fakeWindow(new FakeViewport());
    w.el("text").focus();
    vi.advanceTimersByTime(FOCUS_CENTRE_DELAY_MS - 100);
    w.el("area").focus();
    vi.advanceTimersByTime(99);
    expect(scrolled).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(scrolled).toEqual([["area", { block: "center", behavior: "smooth" }]]);
    // The text area's own wait ends 320 ms after it gained the focus.
    vi.advanceTimersByTime(FOCUS_CENTRE_DELAY_MS - 101);
    expect(scrolled).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(scrolled.map(([id]) => id)).toEqual(["area", "area"]);
    // A button gaining the focus starts no wait.
    w.el("go").focus();
    vi.advanceTimersByTime(1000);
    expect(scrolled).toHaveLength(2);
  });
});
