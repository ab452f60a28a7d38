import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Account } from "../../app/account";
import { answerFrom } from "../../testing/coreReplies";
import { ToastProvider } from "../../ui/toast";
import { SettingsView } from "./SettingsView";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const callCore = vi.fn();
vi.mock("../../core/callCore", async (original) => ({
  ...(await original<typeof import("../../core/callCore")>()),
  callCore: (...args: unknown[]) => callCore(...args),
}));
const askConfirm = vi.fn(async () => true);
vi.mock("../../core/native", () => ({ askConfirm: () => askConfirm() }));

const DETAILS = { default_level: "base", suite: "VOVA-HYB1", components: ["X25519", "ML-KEM-768"], device_levels: ["base", "strong"], envelope_version: 1, fips_note: "not validated" };
const account = { username: "alice", device_name: "My PC", manager: true, fingerprint: "AB12", server: "https://s", device_fingerprint: "CD34" } as Account;

let root: Root;
let host: HTMLDivElement;
let replies: Record<string, unknown>;
const onChange = vi.fn();

async function show(acct = account) {
  callCore.mockImplementation(answerFrom(() => replies));
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
  await act(async () => root.render(<ToastProvider><SettingsView account={acct} onChange={onChange} /></ToastProvider>));
}
const button = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === text) as HTMLButtonElement;
const click = (el: Element) => act(async () => (el as HTMLElement).click());
const sent = (cmd: string) => callCore.mock.calls.filter(([c]) => c === cmd);

describe("SettingsView", () => {
  beforeEach(() => {
    callCore.mockReset();
    onChange.mockReset();
    askConfirm.mockReset();
    askConfirm.mockResolvedValue(true);
    replies = { security_events: [], crypto_details: DETAILS };
    localStorage.clear();
    delete document.documentElement.dataset.theme;
  });
  afterEach(async () => {
    await act(async () => root.unmount());
    host.remove();
  });

  it("keeps a new recovery key on screen until it is acknowledged, then re-reads status", async () => {
    replies.rotate_recovery = { recovery_code: "ABCD-EFGH" };
    replies.ack_recovery = new Error("i/o: disk full");
    await show();
    await click(button("Create new recovery key"));
    expect(host.querySelector("[aria-label='Recovery key']")?.textContent).toBe("ABCD-EFGH");
    const backdrop = host.querySelector(".modal-bg")!;
    await act(async () => backdrop.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(host.querySelector("[role=dialog]")).not.toBeNull();
    await click(button("I've saved it"));
    expect([host.querySelector("[role=dialog]") !== null, onChange.mock.calls.length]).toEqual([true, 0]);
    replies.ack_recovery = {};
    await click(button("I've saved it"));
    expect([host.querySelector("[role=dialog]"), onChange.mock.calls.length]).toEqual([null, 1]);
  });

  it.each([
    ["a cancelled question sends nothing", false, {}, null],
    ["a refused rotation shows the core's text", true, new Error("Only a manager device can do this."), "Only a manager device can do this."],
  ])("%s", async (_name, confirmed, reply, toast) => {
    askConfirm.mockResolvedValue(confirmed);
    replies.rotate_recovery = reply;
    await show();
    await click(button("Create new recovery key"));
    expect(sent("rotate_recovery")).toHaveLength(confirmed ? 1 : 0);
    expect(host.querySelector(".toast.err")?.textContent ?? null).toBe(toast);
    expect(host.querySelector("[role=dialog]")).toBeNull();
  });

  it("offers no new recovery key without the account key", async () => {
    await show({ ...account, manager: false });
    expect(button("Create new recovery key").disabled).toBe(true);
    expect(button("Back up contacts & messages").disabled).toBe(false);
    await click(button("Show"));
    expect(host.textContent).toContain("Manager deviceNo");
  });

  it("sets the default level, also the current one, and reads the details again", async () => {
    replies.set_default_level = { level: "strong" };
    await show();
    await click(host.querySelector("[role=radio][aria-checked=true]")!);
    expect(host.querySelector(".toast")?.textContent).toBe("Default set to Base");
    replies.crypto_details = { ...DETAILS, default_level: "strong" };
    await click([...host.querySelectorAll("[role=radio]")].find((b) => b.textContent?.includes("Strong"))!);
    expect(sent("set_default_level").map(([, a]) => a)).toEqual([{ level: "base" }, { level: "strong" }]);
    expect(host.querySelector("[role=radio][aria-checked=true]")?.textContent?.trim()).toBe("Strong");
  });

  it("lists the eight newest events, or says there is nothing", async () => {
    replies.security_events = Array.from({ length: 20 }, (_, i) => ({ at: 0, kind: "x", detail: `event ${i}` }));
    await show();
    const rows = [...host.querySelectorAll(".card .row.between > span:first-child")].map((s) => s.textContent);
    expect(rows).toEqual(Array.from({ length: 8 }, (_, i) => `event ${i}`));
    await act(async () => root.unmount());
    replies.security_events = new Error("Locked");
    await show();
    expect(host.textContent).toContain("Nothing to report.");
  });

  it.each([
    ["Dark", "dark", "dark"],
    ["Light", "light", "light"],
    ["System", null, undefined],
  ])("the %s theme is stored and applied", async (label, stored, attribute) => {
    localStorage.setItem("vova-theme", "sepia");
    document.documentElement.dataset.theme = "dark";
    await show();
    expect(host.querySelector(".seg:not([role]) .on")).toBeNull();
    await click(button(label));
    expect([localStorage.getItem("vova-theme"), document.documentElement.dataset.theme]).toEqual([stored, attribute]);
    expect(host.querySelector(".seg:not([role]) .on")?.textContent).toBe(label);
  });

  it("locks and re-reads status, and stays on a failed lock", async () => {
    replies.lock = new Error("busy");
    await show();
    await click(button("Lock now"));
    expect(onChange).not.toHaveBeenCalled();
    replies.lock = {};
    await click(button("Lock now"));
    expect(onChange).toHaveBeenCalledOnce();
  });
});
