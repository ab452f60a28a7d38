// The frame in index.html is painted before the application mounts, and the application may
// open on any of its first screens. So the frame draws only what they all show, the logo
// with the same artwork, and none of their layouts: no sidebar flashes before onboarding.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import type { ReactElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { TrustedDeviceNotice } from "./app/TrustedDeviceNotice";
import { UnlockScreen } from "./app/UnlockScreen";
import { OnboardingFlow } from "./screens/onboarding/OnboardingFlow";
import { Wordmark } from "./ui/Logo";

function parse(html: string): Document {
  return new DOMParser().parseFromString(html, "text/html");
}

const frame = parse(readFileSync(join(process.cwd(), "index.html"), "utf8")).getElementById("root")!;
const frameLogo = frame.querySelector("svg.wordmark");

// The screens a start opens on that show the logo, each drawn with its own size.
const firstScreens: [string, ReactElement][] = [
  ["onboarding", <OnboardingFlow onDone={() => {}} pending={false} />],
  ["the unlock screen", <UnlockScreen onDone={() => {}} />],
  ["the notice without a core", <TrustedDeviceNotice />],
];

describe("the static frame of index.html", () => {
  it("draws the logo as the application draws it", () => {
    expect(frameLogo?.outerHTML).toBe(parse(renderToStaticMarkup(<Wordmark height={32} />)).body.innerHTML);
  });

  it.each(firstScreens)("shows the same logo artwork as %s", (_, screen) => {
    const logo = parse(renderToStaticMarkup(screen)).querySelector("svg.wordmark");
    expect(logo?.getAttribute("viewBox")).toBe(frameLogo?.getAttribute("viewBox"));
    expect(logo?.innerHTML).toBe(frameLogo?.innerHTML);
  });

  it("claims no screen's layout: nothing but the logo takes a style from the stylesheet", () => {
    const styled = [...frame.querySelectorAll("[class]")].filter((e) => !e.closest("svg"));
    expect(styled.map((e) => e.className)).toEqual([]);
  });

  it("holds nothing that runs", () => {
    expect(frame.querySelectorAll("script, [onload], [onclick]")).toHaveLength(0);
  });
});
