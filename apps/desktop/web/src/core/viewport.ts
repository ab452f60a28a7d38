// Fits the page to the visual viewport (which an on-screen keyboard or a zoom shrinks) and
// keeps the field being typed into in sight: the root's height follows `--app-height`,
// which stays unset without a visual viewport, so that the page then fills the window.
export const FOCUS_CENTRE_DELAY_MS = 320;

// Inputs that take no typing need no room for a keyboard.
const UNTYPED_INPUTS = new Set(["button", "checkbox", "color", "file", "hidden", "image", "radio", "range", "reset", "submit"]);

function isTypingField(el: EventTarget | null): el is HTMLElement {
  if (el instanceof HTMLInputElement) return !UNTYPED_INPUTS.has(el.type);
  return el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement;
}

function centreFocusedField(doc: Document) {
  const el = doc.activeElement;
  if (isTypingField(el)) el.scrollIntoView({ block: "center", behavior: "smooth" });
}

// Returns the function that stops the tracking.
export function trackVisualViewport(win: Window = window): () => void {
  const viewport = win.visualViewport;
  if (!viewport) return () => {};
  const doc = win.document;
  const setHeight = () => doc.documentElement.style.setProperty("--app-height", `${Math.round(viewport.height)}px`);
  const onResize = () => {
    setHeight();
    centreFocusedField(doc);
  };
  // Later, whatever has the focus then: a keyboard opening after the focus resizes the view.
  const onFocus = (e: FocusEvent) => {
    if (isTypingField(e.target)) win.setTimeout(() => centreFocusedField(doc), FOCUS_CENTRE_DELAY_MS);
  };
  setHeight();
  viewport.addEventListener("scroll", setHeight);
  viewport.addEventListener("resize", onResize);
  doc.addEventListener("focusin", onFocus);
  return () => {
    viewport.removeEventListener("scroll", setHeight);
    viewport.removeEventListener("resize", onResize);
    doc.removeEventListener("focusin", onFocus);
  };
}
