import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { UpdateOverlay } from "./UpdateOverlay";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// Outside the shell the updater check fails at once, so the overlay hands over to the
// notice, which reads the server's version file.
async function shown(fetch: () => Promise<Response>) {
  vi.stubGlobal("fetch", vi.fn(fetch));
  const host = document.createElement("div");
  const root = createRoot(host);
  await act(async () => root.render(<UpdateOverlay />));
  await act(async () => new Promise((r) => setTimeout(r, 0)));
  return { host, unmount: () => act(async () => root.unmount()) };
}

describe("UpdateOverlay outside the shell", () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ["no version file", () => Promise.reject(new TypeError("Failed to fetch"))],
    ["a body that is no JSON", async () => new Response("<html>", { status: 404 })],
    ["the same build", async () => new Response('{"build":"dev"}')],
    ["no build", async () => new Response('{"version":"2"}')],
  ])("shows nothing for %s", async (_name, fetch) => {
    const { host, unmount } = await shown(fetch);
    expect(host.innerHTML).toBe("");
    await unmount();
  });

  it("shows the notice for any other build until dismissed", async () => {
    const { host, unmount } = await shown(async () => new Response('{"build":"<b>0.0.9</b>"}', { status: 500 }));
    expect(fetch).toHaveBeenCalledWith("https://vozero.app/version.json", { method: "GET", cache: "no-store" });
    expect(host.querySelector(".update-bar")?.textContent).toBe(
      "A newer version of Vozero is available. Update from vozero.app/download so your calls and messages stay compatible across your devices.Dismiss",
    );
    await act(async () => host.querySelector<HTMLButtonElement>("button[aria-label=Dismiss]")!.click());
    expect(host.innerHTML).toBe("");
    await unmount();
  });
});
