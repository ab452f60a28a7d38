import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Account } from "../../app/account";
import { answerFrom } from "../../testing/coreReplies";
import { HomeView } from "./HomeView";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const callCore = vi.fn();
vi.mock("../../core/callCore", async (original) => ({
  ...(await original<typeof import("../../core/callCore")>()),
  callCore: (...args: unknown[]) => callCore(...args),
}));
let dropHandler: ((paths: string[]) => void) | null = null;
const unsubscribe = vi.fn();
vi.mock("../../core/native", () => ({
  onNativeDrop: (handler: (paths: string[]) => void) => {
    dropHandler = handler;
    return Promise.resolve(unsubscribe);
  },
}));

const account = { device_name: "My PC", manager: true, recovery_acknowledged: false } as Account;
const nav = vi.fn();
let root: Root;
let host: HTMLDivElement;

async function show(replies: Record<string, unknown>, acct = account) {
  callCore.mockImplementation(answerFrom(() => replies));
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
  await act(async () => root.render(<HomeView account={acct} nav={nav} />));
}
const text = () => host.textContent ?? "";

describe("HomeView", () => {
  beforeEach(() => {
    callCore.mockReset();
    nav.mockReset();
    unsubscribe.mockReset();
    dropHandler = null;
  });
  afterEach(async () => {
    await act(async () => root.unmount());
    host.remove();
  });

  it("fills its cards and banners from the three replies", async () => {
    await show({
      storage_usage: { used_bytes: 1536, quota_bytes: 10240, objects: 1 },
      devices: [{ status: "active" }, { status: "revoked" }],
      security_events: [{ kind: "device_revoked", detail: "Device x was revoked.", at: 2 }, { kind: "message_rejected", detail: "A message could not be authenticated.", at: 1 }],
    });
    expect(host.querySelector("#home-devices")?.textContent).toBe("1 active device · this one is My PC (can manage devices)");
    expect(text()).toContain("1.5 KB of 10 KB used · 1 item");
    expect(host.querySelector(".banner.bad")?.textContent).toBe("Security noticeA message could not be authenticated.");
    await act(async () => (host.querySelector(".banner.warn a") as HTMLElement).click());
    expect(nav).toHaveBeenCalledWith("settings");
  });

  it("stays quiet when the commands fail", async () => {
    await show({}, { ...account, manager: false, recovery_acknowledged: true });
    expect(host.querySelector("#home-devices")?.textContent).toBe("0 active devices · this one is My PC");
    expect(text()).toContain("Offline");
    expect(host.querySelector(".banner")).toBeNull();
  });

  it("sends dropped files to Send and ends its subscription when left", async () => {
    await show({});
    await act(async () => dropHandler!([]));
    expect(nav).not.toHaveBeenCalled();
    await act(async () => dropHandler!(["/a/one.txt", "/b/two.pdf"]));
    expect(nav).toHaveBeenCalledWith("send", { files: ["/a/one.txt", "/b/two.pdf"] });
    await act(async () => root.unmount());
    expect(unsubscribe).toHaveBeenCalledOnce();
    root = createRoot(host);
  });

  it.each([
    ["Send Securely", "send", undefined],
    ["Encrypt File", "vault", { tab: "encrypt" }],
    ["Open Vault", "vault", undefined],
    ["Message Someone", "messages", { compose: true }],
  ])("the %s tile opens %s", async (title, route, value) => {
    await show({});
    const tile = [...host.querySelectorAll<HTMLButtonElement>("button.action")].find((b) => b.querySelector("b")?.textContent === title)!;
    await act(async () => tile.click());
    expect(nav.mock.calls[0]).toEqual(value === undefined ? [route] : [route, value]);
  });
});
