// The program's icons are rendered at build time from icons/vozero.svg: its frame and
// keyhole must stay the mark this page draws.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { renderToStaticMarkup } from "react-dom/server";
import { expect, it } from "vitest";
import { Mark } from "./Logo";

const shape = (svg: Element) => {
  const rect = svg.querySelector("rect")!;
  return {
    viewBox: svg.getAttribute("viewBox"),
    frame: ["x", "y", "width", "height", "rx", "stroke-width"].map((a) => rect.getAttribute(a)),
    keyhole: svg.querySelector("path")!.getAttribute("d"),
  };
};

it("the icons' source draws the page's mark", () => {
  const parse = (text: string, type: DOMParserSupportedType) => new DOMParser().parseFromString(text, type);
  const icon = parse(readFileSync(join(process.cwd(), "..", "icons", "vozero.svg"), "utf8"), "image/svg+xml");
  const page = parse(renderToStaticMarkup(<Mark />), "text/html");
  expect(shape(icon.documentElement)).toEqual(shape(page.querySelector("svg")!));
});
