import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mount, type Mounted } from "../../testing/mount";
import { ToastProvider } from "../../ui/toast";
import { usageSummary } from "./CloudVaultTab";
import { VaultView } from "./VaultView";

const callCore = vi.fn();
vi.mock("../../core/callCore", async (original) => ({
  ...(await original<typeof import("../../core/callCore")>()),
  callCore: (...args: unknown[]) => callCore(...args),
}));
const native = { pickFile: vi.fn(), pickSavePath: vi.fn(), askConfirm: vi.fn(), showAlert: vi.fn() };
vi.mock("../../core/native", () => ({
  pickFile: (...a: unknown[]) => native.pickFile(...a),
  pickSavePath: (...a: unknown[]) => native.pickSavePath(...a),
  askConfirm: (...a: unknown[]) => native.askConfirm(...a),
  showAlert: (...a: unknown[]) => native.showAlert(...a),
}));

const ITEM = { id: "i1", name: "tax.pdf", folder: "", tags: [], favorite: false, size: 2048, accessed: 0 };

let m: Mounted;
async function show(initial?: Record<string, unknown>) {
  await act(async () => {
    m = mount(<ToastProvider><VaultView initial={initial} /></ToastProvider>);
  });
}
const button = (text: string) => [...m.host.querySelectorAll("button")].find((b) => b.textContent?.trim() === text) as HTMLButtonElement;
const click = (el: HTMLElement) => act(async () => el.click());
const calls = (cmd: string) => callCore.mock.calls.filter(([c]) => c === cmd).map(([, a]) => a);
async function typeSearch(text: string) {
  const input = m.host.querySelector<HTMLInputElement>('input[aria-label="Search vault"]')!;
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

beforeEach(() => {
  callCore.mockReset();
  Object.values(native).forEach((f) => f.mockReset());
});
// The pure cases mount nothing: run first, they meet no screen to take down.
afterEach(() => m?.unmount());

describe("local tab", () => {
  it("searches on every keystroke, sends null for an empty field and ignores a late reply", async () => {
    let answerFirst: (v: unknown) => void = () => {};
    callCore.mockImplementation((cmd: string, args?: { query: string | null }) => {
      if (cmd === "vault_usage") return Promise.resolve({ bytes: 4096 });
      if (args?.query === "t") return new Promise((r) => (answerFirst = r));
      return Promise.resolve(args?.query === "ta" ? [ITEM] : []);
    });
    await show();
    await typeSearch("t");
    await typeSearch("ta");
    await act(async () => answerFirst([{ ...ITEM, id: "late", name: "stale.txt" }]));
    expect(m.host.querySelector(".item b")?.textContent).toBe("tax.pdf");
    await typeSearch("");
    expect(calls("vault_list")).toEqual([{ query: null }, { query: "t" }, { query: "ta" }, { query: null }]);
    expect(m.host.textContent).toContain("4.0 KB encrypted on this device.");
  });

  it("adds with an empty folder when the folder prompt is cancelled, and reloads", async () => {
    callCore.mockImplementation(async (cmd: string) => (cmd === "vault_usage" ? { bytes: 0 } : cmd === "vault_list" ? [] : { id: "n" }));
    native.pickFile.mockResolvedValue("/home/u/tax.pdf");
    const prompt = vi.spyOn(window, "prompt").mockReturnValue(null);
    await show();
    await click(button("Add"));
    expect(prompt).toHaveBeenCalledWith("Folder (optional)", "");
    expect(calls("vault_add")).toEqual([{ path: "/home/u/tax.pdf", folder: "", tags: [] }]);
    expect(calls("vault_list")).toHaveLength(2);
    expect(document.querySelector(".toast")?.textContent).toBe("Added to vault");
    prompt.mockRestore();
  });

  it("marks each folder shortcut with the folder icon, drawn without an emoji font, and searches it", async () => {
    const items = [ITEM, { ...ITEM, id: "i2", folder: "Taxes" }, { ...ITEM, id: "i3", folder: "Taxes" }];
    callCore.mockImplementation(async (cmd: string) => (cmd === "vault_usage" ? { bytes: 0 } : cmd === "vault_list" ? items : {}));
    await show();
    const shortcut = button("Taxes");
    expect(shortcut.querySelector("svg.lucide-folder")).not.toBeNull();
    expect(shortcut.textContent).toBe("Taxes");
    await click(shortcut);
    expect(calls("vault_list").at(-1)).toEqual({ query: "Taxes" });
  });

  it("shows the empty state for Favorites without favourites and deletes only after a yes", async () => {
    callCore.mockImplementation(async (cmd: string) => (cmd === "vault_usage" ? { bytes: 0 } : cmd === "vault_list" ? [ITEM] : {}));
    await show();
    expect(m.host.querySelector(".faint")?.textContent).toBe("No folder · 2.0 KB · opened —");
    await click(button("Favorites"));
    expect(m.host.textContent).toContain("Your vault is empty");
    await click(button("All"));
    const del = m.host.querySelector<HTMLButtonElement>('button[aria-label="Delete"]')!;
    native.askConfirm.mockResolvedValueOnce(false).mockResolvedValueOnce(true);
    await click(del);
    expect(calls("vault_delete")).toEqual([]);
    await click(del);
    expect(native.askConfirm).toHaveBeenCalledWith("Delete tax.pdf from your vault? This can't be undone.");
    expect(calls("vault_delete")).toEqual([{ id: "i1" }]);
  });
});

describe("cloud tab", () => {
  it.each([
    [null, "—", null],
    [{ used_bytes: 1024, quota_bytes: 0, plan: "free" }, "1.0 KB of custom quota · free plan", null],
    [{ used_bytes: 512, plan: "team" }, "512 B of custom quota · team plan", null],
    [{ used_bytes: 512, quota_bytes: 2048, plan: "free" }, "512 B of 2.0 KB · free plan", 25],
    [{ used_bytes: 4096, quota_bytes: 2048, plan: "free" }, "4.0 KB of 2.0 KB · free plan", 100],
  ])("usage %j reads %s", (usage, line, fill) => {
    expect(usageSummary(usage)).toEqual({ line, fillPercent: fill });
  });

  it("reads Encrypting… on Upload while a download runs, and does not reload after it", async () => {
    let finish: (v: unknown) => void = () => {};
    callCore.mockImplementation((cmd: string) => {
      if (cmd === "cloud_list") return Promise.resolve([{ id: "c1", name: "a.bin", folder: "", size: 1, updated_at: 0 }]);
      if (cmd === "storage_usage") return Promise.resolve({ used_bytes: 1, quota_bytes: 0, plan: "free" });
      return new Promise((r) => (finish = r));
    });
    native.pickSavePath.mockResolvedValue("/tmp/a.bin");
    await show({ tab: "cloud" });
    expect(m.host.querySelector(".bar")).toBeNull();
    await click(button("Download"));
    expect(native.pickSavePath).toHaveBeenCalledWith("a.bin");
    expect(m.host.querySelector<HTMLButtonElement>("button.primary")!.textContent?.trim()).toBe("Encrypting…");
    await act(async () => finish({ bytes: 1 }));
    expect(button("Upload").disabled).toBe(false);
    expect(calls("cloud_download")).toEqual([{ id: "c1", dest: "/tmp/a.bin" }]);
    expect(calls("cloud_list")).toHaveLength(1);
  });
});

describe("encrypt tab", () => {
  const contacts = [
    { account_id: "a1", username: "ann", state: "verified" },
    { account_id: "c3", username: "cat", state: "credential_changed" },
  ];

  it("encrypts for nobody with for [] and the shorter line; offers only trusted contacts", async () => {
    callCore.mockImplementation(async (cmd: string) => (cmd === "contacts" ? contacts : {}));
    native.pickFile.mockResolvedValue("C:\\docs\\report.pdf");
    native.pickSavePath.mockResolvedValue("/out/report.pdf.vozero");
    await show({ tab: "encrypt" });
    expect([...m.host.querySelectorAll("label")].map((l) => l.textContent)).toEqual(["Also for ann"]);
    expect(m.host.querySelector("p.muted")?.textContent).toBe("Creates an .vozero package that only you can open — on any of your devices.");
    await click(button("Choose file to encrypt"));
    expect(native.pickSavePath).toHaveBeenCalledWith("report.pdf.vozero", "Save encrypted package");
    expect(calls("encrypt_file")).toEqual([{ input: "C:\\docs\\report.pdf", output: "/out/report.pdf.vozero", for: [] }]);
    await click(m.host.querySelector("label input") as HTMLElement);
    expect(m.host.querySelector("p.muted")?.textContent).toContain("only you and the people you pick can open");
  });

  it.each([
    ["no name", null],
    ["an empty name", ""],
  ])("names an opened package of %s \"file\"", async (_what, filename) => {
    callCore.mockImplementation(async (cmd: string) => (cmd === "contacts" ? [] : { filename, signed_by: "bob" }));
    native.pickFile.mockResolvedValue("/in/report.pdf.vova");
    native.pickSavePath.mockResolvedValue("/out/report.pdf");
    await show({ tab: "encrypt" });
    await click(button("Choose package to open"));
    expect(native.showAlert).toHaveBeenCalledWith("Decrypted file. Signed by bob.");
  });

  it("tells who signed an opened package, and only on success", async () => {
    const replies = [
      async () => ({ filename: "plan.pdf", signed_by: "<i>bob</i>" }),
      async () => {
        throw new Error("The sender's signature could not be verified. The item was not opened.");
      },
    ];
    callCore.mockImplementation(async (cmd: string) => (cmd === "contacts" ? [] : replies.shift()!()));
    native.pickFile.mockResolvedValue("/in/report.pdf.vova");
    native.pickSavePath.mockResolvedValue("/out/report.pdf");
    await show({ tab: "encrypt" });
    await click(button("Choose package to open"));
    expect(native.pickSavePath).toHaveBeenCalledWith("report.pdf", "Save decrypted file");
    expect(native.showAlert).toHaveBeenCalledWith("Decrypted plan.pdf. Signed by <i>bob</i>.");
    await click(button("Choose package to open"));
    expect(native.showAlert).toHaveBeenCalledTimes(1);
    expect(document.querySelector(".toast.err")?.textContent).toBe("The sender's signature could not be verified. The item was not opened.");
  });
});
