import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Account } from "../../app/account";
import { answerFrom } from "../../testing/coreReplies";
import { ToastProvider } from "../../ui/toast";
import type { DeviceRecord, PendingRequest } from "./deviceRecords";
import { DEVICES_POLL_MS, DevicesView } from "./DevicesView";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const callCore = vi.fn();
vi.mock("../../core/callCore", async (original) => ({
  ...(await original<typeof import("../../core/callCore")>()),
  callCore: (...args: unknown[]) => callCore(...args),
}));

const device = (id: string, extra: Partial<DeviceRecord> = {}): DeviceRecord => ({
  id, name: `Device ${id}`, kind: "desktop", status: "active", current: false, enrolled_at: 1, last_seen: null, sig_fp: "0a1b2c3d4e5f6071aa", not_after: 2_000_000_000, ...extra,
});
const DEVICES = [device("me", { current: true }), device("other"), device("gone", { status: "revoked" }), device("odd", { status: "suspended" })];
const REQUEST: PendingRequest = { id: "req", device_name: "New laptop", kind: "desktop", created_at: 1, code: null };

let root: Root;
let host: HTMLDivElement;
let replies: Record<string, unknown>;

async function show(manager: boolean) {
  callCore.mockImplementation(answerFrom(() => replies));
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
  await act(async () => root.render(<ToastProvider><DevicesView account={{ manager } as Account} /></ToastProvider>));
}
const button = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === text) as HTMLButtonElement | undefined;
const rowOf = (name: string) => [...host.querySelectorAll(".item")].find((i) => i.querySelector("b")?.textContent === name) as HTMLElement;
const calls = (cmd: string) => callCore.mock.calls.filter(([c]) => c === cmd);
const tick = () => act(async () => vi.advanceTimersByTime(DEVICES_POLL_MS));

describe("DevicesView", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    callCore.mockReset();
    replies = { devices: DEVICES, pending_enrollments: [REQUEST] };
  });
  afterEach(async () => {
    await act(async () => root.unmount());
    host.remove();
    vi.useRealTimers();
  });

  it("offers nothing to change on a device that is not a manager", async () => {
    await show(false);
    expect(calls("pending_enrollments")).toHaveLength(0);
    expect(host.textContent).not.toContain("Pending requests");
    expect(button("Remove")).toBeUndefined();
    expect(host.textContent).toContain("This device can't add or remove devices. Use a manager device.");
  });

  it("offers removal only for other active devices and marks the rest", async () => {
    await show(true);
    expect(DEVICES.map((d) => Boolean(rowOf(d.name).querySelector("button")))).toEqual([false, true, false, false]);
    expect(rowOf("Device gone").querySelector(".pill.bad")?.textContent?.trim()).toBe("Removed");
    expect(rowOf("Device odd").querySelector(".pill.bad")?.textContent?.trim()).toBe("suspended");
    expect([rowOf("Device gone").style.opacity, rowOf("Device other").style.opacity]).toEqual(["0.6", ""]);
    expect(rowOf("Device me").querySelector(".faint")?.textContent).toMatch(/last active — · key 0A1B 2C3D 4E5F 6071 · /);
  });

  it("removes a device with the reason lost, keeps the dialog open on failure", async () => {
    replies.revoke_device = new Error("Only a manager device can do this. Use a device that holds your account key.");
    await show(true);
    await act(async () => button("Remove")!.click());
    expect(host.querySelector("[role=dialog] h2")?.textContent).toBe('Remove "Device other"?');
    await act(async () => button("Remove device")!.click());
    expect(host.querySelector(".toast.err")?.textContent).toContain("Only a manager device");
    expect(host.querySelector("[role=dialog]")).not.toBeNull();
    replies.revoke_device = { rewrapped: 0 };
    await act(async () => button("Remove device")!.click());
    expect(calls("revoke_device").at(-1)).toEqual(["revoke_device", { id: "other", reason: "lost" }]);
    expect(host.querySelector("[role=dialog]")).toBeNull();
  });

  it("enables approval when a later poll brings the code, and sends the manager choice", async () => {
    await show(true);
    await act(async () => button("Review")!.click());
    expect(button("Codes match — add device")!.disabled).toBe(true);
    replies.pending_enrollments = [{ ...REQUEST, code: "123 456" }];
    await tick();
    expect(host.querySelector("[role=dialog] .code")?.textContent).toBe("123 456");
    expect(button("Codes match — add device")!.disabled).toBe(false);
    await act(async () => (host.querySelector("[role=dialog] input[type=checkbox]") as HTMLInputElement).click());
    replies.approve_enrollment = {};
    await act(async () => button("Codes match — add device")!.click());
    expect(calls("approve_enrollment")).toEqual([["approve_enrollment", { id: "req", manager: false }]]);
    expect(host.querySelector("[role=dialog]")).toBeNull();
  });

  it("shows the integrity warning of a request and never lets it be approved", async () => {
    const warning = "enrollment request failed its integrity check — do not approve";
    replies.pending_enrollments = [{ ...REQUEST, code: "123 456", warning }];
    await show(true);
    await act(async () => button("Review")!.click());
    expect(host.querySelector("[role=dialog] .banner.bad")?.textContent).toBe(warning);
    expect(host.querySelector("[role=dialog] .code")).toBeNull();
    expect(button("Codes match — add device")!.disabled).toBe(true);
  });

  it("closes the review after a refused rejection", async () => {
    replies.reject_enrollment = new Error("not found: req");
    await show(true);
    await act(async () => button("Review")!.click());
    await act(async () => button("Codes don't match — reject")!.click());
    expect(host.querySelector(".toast.err")?.textContent).toBe("not found: req");
    expect(host.querySelector("[role=dialog]")).toBeNull();
  });

  it("does not ask for pending requests when the device list fails", async () => {
    await show(true);
    const before = calls("pending_enrollments").length;
    replies.devices = new Error("network: down");
    await tick();
    expect(calls("pending_enrollments")).toHaveLength(before);
    expect(rowOf("Device other")).toBeDefined();
  });
});
