import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { PeerName } from "./PeerName";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The text of the isolated name and of the mark beside it, as drawn.
function drawn(name: string): { isolated: string; mark: string | null; markIsolated: string | null } {
  const host = document.createElement("div");
  const root = createRoot(host);
  act(() => root.render(<PeerName name={name} />));
  const outer = host.querySelector(".peer-name")!;
  const mark = outer.querySelector(":scope > .peer-name-mark");
  const shown = {
    isolated: outer.querySelector(":scope > bdi")!.textContent ?? "",
    mark: mark?.textContent ?? null,
    markIsolated: mark?.querySelector("bdi")?.textContent ?? null,
  };
  act(() => root.unmount());
  return shown;
}

describe("PeerName", () => {
  it.each([
    ["plain", "alice", { isolated: "alice", mark: null, markIsolated: null }],
    ["named by the owner", "Bob (named by owner)", { isolated: "Bob", mark: " (named by owner)", markIsolated: null }],
    ["learned from a group", "carol (via Team)", { isolated: "carol", mark: " (via Team)", markIsolated: "Team" }],
    // An override in the name would turn the mark around and move it into the name.
    ["an override before the mark", "eve\u202e (named by owner)",
     { isolated: "eve<U+202E>", mark: " (named by owner)", markIsolated: null }],
    ["an isolate left open", "\u2067dave (via \u2066Ops)",
     { isolated: "<U+2067>dave", mark: " (via <U+2066>Ops)", markIsolated: "<U+2066>Ops" }],
    ["invisible characters", "ma\u200bllory\u00ad", { isolated: "ma<U+200B>llory<U+00AD>", mark: null, markIsolated: null }],
    ["a name that holds a mark of its own", "x (via A) (via B)",
     { isolated: "x", mark: " (via A) (via B)", markIsolated: "A) (via B" }],
    ["only a mark", " (named by owner)", { isolated: " (named by owner)", mark: null, markIsolated: null }],
    ["right-to-left letters stay as they are", "שלום (via צוות)", { isolated: "שלום", mark: " (via צוות)", markIsolated: "צוות" }],
  ])("%s", (_, name, shown) => expect(drawn(name)).toEqual(shown));
});
