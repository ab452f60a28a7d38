import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { callCore as realCallCore } from "../core/callCore";
import { ToastProvider } from "../ui/toast";
import type { Account } from "./account";
import { AppShell, SYNC_POLL_MS } from "./AppShell";
import { syncNow } from "./unread";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const callCore = vi.fn();
vi.mock("../core/callCore", async (original) => ({
  ...(await original<typeof import("../core/callCore")>()),
  callCore: (...args: unknown[]) => callCore(...args),
}));

// The call controller polls `sync` too; these cases count the shell's own polls.
vi.mock("../calls/CallController", () => ({ CallController: ({ children }: { children: ReactNode }) => children }));

const account: Account = {
  username: "alice",
  account_id: "acct",
  device_id: "dev",
  device_name: "My PC",
  device_kind: "desktop",
  manager: true,
  fingerprint: "ABCD",
  verification_uri: "vova://verify?v=1",
  device_fingerprint: "EF01",
  recovery_acknowledged: true,
  server: "https://example.test",
};

let root: Root;
let host: HTMLDivElement;
let syncReplies: unknown[];

async function show() {
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
  await act(async () => root.render(<ToastProvider><AppShell account={account} onChange={() => {}} /></ToastProvider>));
}

const navButton = (label: string) => [...host.querySelectorAll<HTMLButtonElement>("button.nav")].find((b) => b.textContent?.startsWith(label))!;
const badge = () => host.querySelector(".nav .badge")?.textContent ?? null;
const glowing = () => host.querySelector(".mark")?.getAttribute("aria-label") === "Vozero, new activity";
// What another poller of the page (the call controller) does.
const otherSync = (reply: unknown) => act(async () => {
  syncReplies.push(reply);
  await syncNow(realCallCore);
});

describe("AppShell", () => {
  beforeEach(() => {
    syncReplies = [];
    callCore.mockReset();
    callCore.mockImplementation(async (cmd: string) => {
      if (cmd !== "sync") throw new Error(`unknown command ${cmd}`);
      if (!syncReplies.length) throw new Error("unknown command sync");
      return syncReplies.shift();
    });
  });
  afterEach(async () => {
    await act(async () => root.unmount());
    host.remove();
    vi.useRealTimers();
  });

  it("counts what every sync stores outside Messages and clears on entering it", async () => {
    await show();
    expect(badge()).toBeNull();
    expect(glowing()).toBe(false);
    await otherSync({ new: 3 });
    expect([badge(), glowing()]).toEqual(["3", true]);
    await act(async () => navButton("Send").click());
    await otherSync({ new: 2 });
    expect(badge()).toBe("5");
    await act(async () => navButton("Messages").click());
    expect([badge(), glowing()]).toEqual([null, false]);
    await otherSync({ new: 4 });
    await act(async () => navButton("Home").click());
    expect(badge()).toBeNull();
  });

  it("polls sync itself every 8 seconds and stays quiet when the command fails", async () => {
    vi.useFakeTimers();
    await show();
    const syncs = () => callCore.mock.calls.filter(([cmd]) => cmd === "sync").length;
    const atStart = syncs();
    expect(atStart).toBeGreaterThan(0);
    syncReplies.push({ new: 1 });
    await act(async () => vi.advanceTimersByTime(SYNC_POLL_MS));
    expect(syncs()).toBe(atStart + 1);
    expect(badge()).toBe("1");
    await act(async () => vi.advanceTimersByTime(SYNC_POLL_MS));
    expect(host.querySelector(".toast")).toBeNull();
  });

  it("marks the current route and shows the account in the foot", async () => {
    await show();
    await act(async () => navButton("People").click());
    const current = [...host.querySelectorAll("button.nav")].filter((b) => b.getAttribute("aria-current") === "true");
    expect(current.map((b) => b.textContent)).toEqual(["People"]);
    expect(host.querySelector(".sidebar-foot")?.textContent).toContain("aliceMy PC");
  });
});
