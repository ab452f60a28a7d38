import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Account } from "../../app/account";
import { answerFrom } from "../../testing/coreReplies";
import { ToastProvider } from "../../ui/toast";
import type { Contact } from "./contactRecords";
import { PeopleView } from "./PeopleView";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const callCore = vi.fn();
vi.mock("../../core/callCore", async (original) => ({
  ...(await original<typeof import("../../core/callCore")>()),
  callCore: (...args: unknown[]) => callCore(...args),
}));
const showAlert = vi.fn(async () => {});
vi.mock("../../core/native", () => ({ showAlert: (...args: unknown[]) => showAlert(...(args as [])) }));

const contact = (username: string, state: string, display_name: string | null = null): Contact => ({
  account_id: `id-${username}`, username, display_name, state, events: [], added_at: 1,
});
const CONTACTS = [contact("amy", "verified"), contact("bob", "unverified", "Bobby"), contact("cat", "credential_changed"), contact("dan", "warning")];

let root: Root;
let host: HTMLDivElement;
let replies: Record<string, unknown>;
const nav = vi.fn();

async function show() {
  callCore.mockImplementation(answerFrom(() => replies));
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
  await act(async () => root.render(<ToastProvider><PeopleView account={{ fingerprint: "AB12", verification_uri: "vova://verify?v=1" } as Account} nav={nav} /></ToastProvider>));
}
const buttons = (el: ParentNode = host) => [...el.querySelectorAll("button")];
const button = (text: string) => buttons().find((b) => b.textContent?.trim() === text) as HTMLButtonElement;
const rowOf = (name: string) => [...host.querySelectorAll(".item")].find((i) => i.querySelector("b")?.textContent === name) as HTMLElement;
async function typeInto(input: HTMLInputElement, text: string) {
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
const addField = () => host.querySelector<HTMLInputElement>('input[placeholder="Add someone by email or username"]')!;
const toastText = () => host.querySelector(".toast")?.textContent;

describe("PeopleView", () => {
  beforeEach(() => {
    callCore.mockReset();
    showAlert.mockClear();
    nav.mockReset();
    replies = { contacts: CONTACTS };
  });
  afterEach(async () => {
    await act(async () => root.unmount());
    host.remove();
  });

  it("offers Verify, Review and Message by trust state", async () => {
    await show();
    const actions = (name: string) => buttons(rowOf(name)).map((b) => (b.getAttribute("aria-label") ?? b.textContent!.trim()) + (b.disabled ? " (off)" : ""));
    expect(actions("amy")).toEqual(["Rename", "Message"]);
    expect(actions("Bobby")).toEqual(["Verify", "Rename", "Message"]);
    expect(actions("cat")).toEqual(["Review", "Rename", "Message (off)"]);
    expect(actions("dan")).toEqual(["Verify", "Rename", "Message (off)"]);
  });

  it.each([
    ["sends the name trimmed and in lower case", "  Erin ", {}, "Added erin", ["add_contact", { username: "erin" }]],
    ["stops at a nickname already present", "BOBBY", {}, "bobby is already in your people", undefined],
    ["names an unknown user", "zed", new Error("not found: zed"), "zed isn't on Vozero yet", ["add_contact", { username: "zed" }]],
    ["shows other failures unchanged", "me", new Error("invalid input: cannot add yourself"), "invalid input: cannot add yourself", ["add_contact", { username: "me" }]],
  ])("add %s", async (_name, typed, reply, wantToast, wantCall) => {
    replies.add_contact = reply;
    await show();
    await typeInto(addField(), typed);
    await act(async () => button("Add").click());
    expect(toastText()).toBe(wantToast);
    expect(callCore.mock.calls.find(([c]) => c === "add_contact")).toEqual(wantCall);
    expect(addField().value).toBe(wantToast.startsWith("Added") ? "" : typed);
  });

  it("checks a pasted code and warns when it does not match", async () => {
    replies.safety_number = { safety_number: "11111 22222 33333 44444 55555 66666 77777 88888 99999 00000 12345 67890" };
    replies.verify_contact = { verified: false };
    await show();
    await act(async () => buttons(rowOf("Bobby"))[0].click());
    expect(host.querySelectorAll(".safety span")).toHaveLength(12);
    expect(button("They match")).toBeDefined();
    await typeInto(host.querySelector<HTMLInputElement>("#verify-code")!, "vova://verify?v=1&acct=x");
    await act(async () => button("Check code").click());
    expect(callCore).toHaveBeenCalledWith("verify_contact", { account_id: "id-bob", code: "vova://verify?v=1&acct=x" });
    expect(showAlert).toHaveBeenCalledWith("The codes don't match. Don't share sensitive information until this is resolved.");
    expect(host.querySelector("[role=dialog]")).not.toBeNull();
    replies.verify_contact = { verified: true };
    await act(async () => button("Check code").click());
    expect(host.querySelector("[role=dialog]")).toBeNull();
  });

  it("accepts changed credentials and opens a conversation", async () => {
    replies.accept_identity = {};
    replies.start_direct = { conv: "c-amy" };
    await show();
    await act(async () => button("Review").click());
    expect(host.querySelector("[role=dialog] h2")?.textContent).toBe("cat's security credentials changed");
    await act(async () => button("I've confirmed with them — accept").click());
    expect(toastText()).toBe("New credentials accepted — verify them next");
    expect(host.querySelector("[role=dialog]")).toBeNull();
    await act(async () => buttons(rowOf("amy"))[1].click());
    expect(nav).toHaveBeenCalledWith("messages", { conv: "c-amy" });
  });

  it("keeps the nickname dialog open when renaming fails", async () => {
    replies.rename_contact = new Error("not found: id-bob");
    await show();
    await act(async () => buttons(rowOf("Bobby"))[1].click());
    const field = host.querySelector<HTMLInputElement>("[role=dialog] input")!;
    expect([field.value, field.maxLength]).toEqual(["Bobby", 64]);
    await act(async () => button("Save").click());
    expect(host.querySelector(".toast.err")?.textContent).toBe("not found: id-bob");
    expect(host.querySelector("[role=dialog]")).not.toBeNull();
  });
});
