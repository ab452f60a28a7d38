import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mount, type Mounted } from "../../testing/mount";
import { ToastProvider } from "../../ui/toast";
import { SendView } from "./SendView";

const callCore = vi.fn();
vi.mock("../../core/callCore", async (original) => ({
  ...(await original<typeof import("../../core/callCore")>()),
  callCore: (...args: unknown[]) => callCore(...args),
}));
let dropHandler: ((paths: string[]) => void) | null = null;
const unsubscribe = vi.fn();
const pickFile = vi.fn();
vi.mock("../../core/native", () => ({
  pickFile: () => pickFile(),
  onNativeDrop: (h: (paths: string[]) => void) => {
    dropHandler = h;
    return Promise.resolve(unsubscribe);
  },
}));

const CONTACTS = [
  { account_id: "a1", username: "ann", state: "verified" },
  { account_id: "b2", username: "<b>bob</b>", state: "unverified" },
  { account_id: "c3", username: "cat", state: "credential_changed" },
  { account_id: "d4", username: "dan", state: "warning" },
];

let m: Mounted;
const nav = vi.fn();

// The core answers each command from `replies`, in order per command; the contact list by default.
function core(replies: Record<string, ((args: Record<string, unknown>) => unknown)[]> = {}) {
  callCore.mockImplementation(async (cmd: string, args: Record<string, unknown>) => {
    if (cmd === "contacts") return CONTACTS;
    const next = replies[cmd]?.shift();
    if (!next) throw new Error(`unexpected ${cmd}`);
    return next(args);
  });
}

async function show(initial?: Record<string, unknown>) {
  await act(async () => {
    m = mount(<ToastProvider><SendView nav={nav} initial={initial} /></ToastProvider>);
  });
}

const q = (sel: string) => m.host.querySelector<HTMLElement>(sel);
const button = (text: string) => [...m.host.querySelectorAll("button")].find((b) => b.textContent?.trim() === text) as HTMLButtonElement;
const action = () => m.host.querySelector<HTMLButtonElement>("button.primary")!;
const rows = () => [...m.host.querySelectorAll(".stack > .row")].map((r) => r.textContent);
const click = (el: HTMLElement) => act(async () => el.click());
const box = (username: string) =>
  [...m.host.querySelectorAll("label.item")].find((l) => l.querySelector(".grow")?.textContent === username)!.querySelector("input")!;
const toast = () => document.querySelector(".toast")?.textContent ?? null;

describe("SendView", () => {
  beforeEach(() => {
    callCore.mockReset();
    nav.mockReset();
    pickFile.mockReset();
    unsubscribe.mockReset();
    dropHandler = null;
  });
  afterEach(() => m.unmount());

  it("starts with the handed-over files and enables the action by destination", async () => {
    core();
    await show({ files: ["/home/u/a.txt", "C:\\x\\b.pdf"] });
    expect(rows()).toEqual(["a.txt", "b.pdf"]);
    expect(action().textContent).toBe("Encrypt & send");
    expect(action().disabled).toBe(true);
    await click(button("Vozero Cloud Vault"));
    expect(action().textContent).toBe("Encrypt & store");
    expect(action().disabled).toBe(false);
  });

  it("appends drops after the listed files, keeps duplicates apart and ends the subscription on leaving", async () => {
    core();
    await show({ files: ["/a"] });
    await act(async () => dropHandler!(["/b", "/a"]));
    expect(rows()).toEqual(["a", "b", "a"]);
    await click(m.host.querySelectorAll<HTMLButtonElement>('button[aria-label="Remove"]')[0]);
    expect(rows()).toEqual(["b", "a"]);
    m.unmount();
    expect(unsubscribe).toHaveBeenCalledTimes(1);
  });

  it("brings the drop area back when the only file is removed, and adds a chosen file", async () => {
    core();
    await show({ files: ["/a"] });
    await click(m.host.querySelector<HTMLButtonElement>('button[aria-label="Remove"]')!);
    expect(q(".drop")).not.toBeNull();
    expect(action().disabled).toBe(true);
    pickFile.mockResolvedValueOnce(null).mockResolvedValueOnce("/picked/c.txt");
    await click(button("Choose a file"));
    expect(q(".drop")).not.toBeNull();
    await click(button("Choose a file"));
    expect(rows()).toEqual(["c.txt"]);
  });

  it("offers only contacts whose keys can be trusted and shows names as text", async () => {
    core();
    await show();
    expect([...["ann", "<b>bob</b>", "cat", "dan"]].map((u) => box(u).disabled)).toEqual([false, false, true, true]);
    expect(m.host.querySelector("label.item b")).toBeNull();
  });

  it("sends all files in one call and opens the conversation", async () => {
    core({ send: [() => ({ conv: "conv-1", id: "m1" })] });
    await show({ files: ["/a", "/b"] });
    await click(box("<b>bob</b>"));
    await click(box("ann"));
    await act(async () => {
      const t = m.host.querySelector("textarea")!;
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(t, "hi");
      t.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await click(action());
    expect(callCore).toHaveBeenCalledWith("send", { to: ["b2", "a1"], text: "hi", files: ["/a", "/b"] });
    expect(nav).toHaveBeenCalledWith("messages", { conv: "conv-1" });
    expect(toast()).toBe("Encrypted and sent");
  });

  it("stays as it was after a failed send", async () => {
    core({ send: [() => Promise.reject(new Error("unknown command send"))] });
    await show({ files: ["/a"] });
    await click(box("ann"));
    await click(action());
    expect(nav).not.toHaveBeenCalled();
    expect(toast()).toBe("unknown command send");
    expect(rows()).toEqual(["a"]);
    expect(box("ann").checked).toBe(true);
    expect(action().disabled).toBe(false);
  });

  it.each([
    ["This device's vault", "vault_add", "Added c to your vault"],
    ["Vozero Cloud Vault", "cloud_upload", "Encrypted and stored c"],
  ])("a run to %s stores one file at a time and keeps a failed file listed with its error", async (dest, cmd, lastToast) => {
    let inFlight = 0;
    const step = (fail?: string) => async () => {
      inFlight += 1;
      expect(inFlight).toBe(1);
      await Promise.resolve();
      inFlight -= 1;
      if (fail) throw new Error(fail);
      return { id: "x" };
    };
    core({ [cmd]: [step(), step("invalid input: this file was shared with saving disabled"), step()] });
    await show({ files: ["/d/a", "/d/b", "/d/c"] });
    await click(button(dest));
    await click(action());
    expect(callCore.mock.calls.filter(([c]) => c === cmd).map(([, a]) => a)).toEqual([{ path: "/d/a" }, { path: "/d/b" }, { path: "/d/c" }]);
    expect(toast()).toBe(lastToast);
    expect(rows()).toEqual(["binvalid input: this file was shared with saving disabled"]);
    expect(q('[role="alert"]')?.textContent).toBe("invalid input: this file was shared with saving disabled");
    expect(action().disabled).toBe(false);
  });
});
