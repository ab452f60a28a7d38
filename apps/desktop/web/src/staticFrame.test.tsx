// The frame in index.html is what the application draws first; if the two drift apart the
// window jumps when the application mounts.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it, vi } from "vitest";

vi.mock("./core/env", async (original) => ({ ...(await original<typeof import("./core/env")>()), canReachCore: true }));
const { App } = await import("./App");

function parse(html: string): Document {
  return new DOMParser().parseFromString(html, "text/html");
}

describe("the static frame of index.html", () => {
  const document_ = parse(readFileSync(join(process.cwd(), "index.html"), "utf8"));
  const frame = document_.getElementById("root")!;
  const app = parse(renderToStaticMarkup(<App />)).body;

  it.each([".sidebar > .brand", ".main > .page > .page-head"])("%s is drawn as the application draws it", (selector) => {
    expect(frame.querySelector(selector)?.outerHTML).toBeDefined();
    expect(frame.querySelector(selector)?.outerHTML).toBe(app.querySelector(selector)?.outerHTML);
  });

  it("holds nothing that runs", () => {
    expect(frame.querySelectorAll("script, [onload], [onclick]")).toHaveLength(0);
  });
});
