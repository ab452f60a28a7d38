import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Account } from "../../app/account";
import { answerFrom } from "../../testing/coreReplies";
import { mount, type Mounted } from "../../testing/mount";
import { ToastProvider } from "../../ui/toast";
import { MessagesView, REFRESH_MS } from "./MessagesView";
import type { ContactView, ConversationView, MessageView } from "./views";

const callCore = vi.fn();
vi.mock("../../core/callCore", async (original) => ({
  ...(await original<typeof import("../../core/callCore")>()),
  callCore: (...args: unknown[]) => callCore(...args),
}));
const native = { pickFile: vi.fn(), pickSavePath: vi.fn(), setScreenProtection: vi.fn() };
vi.mock("../../core/native", () => ({
  pickFile: (...a: unknown[]) => native.pickFile(...a),
  pickSavePath: (...a: unknown[]) => native.pickSavePath(...a),
  setScreenProtection: (...a: unknown[]) => native.setScreenProtection(...a),
}));

const ME = "id-me";
const conv = (over: Partial<ConversationView>): ConversationView => ({
  id: "c1", kind: "direct", title: "amy", members: [ME, "id-amy"], member: true, owner: false,
  last_text: "hi", last_at: 1, last_has_attachment: false, ...over,
});
const contact = (username: string, state = "verified"): ContactView => ({ account_id: `id-${username}`, username, display_name: null, state });
const msg = (over: Partial<MessageView>): MessageView => ({
  id: "m1", notice: null, outgoing: false, from: "amy", at: 1, sender_state: "verified", level: "base", text: "hello",
  attachments: [], policy: {}, read_at: null, expired: false, locked: false, brinted: false, brinted_total: 0, brinted_revealed: 0, ...over,
});

let replies: Record<string, unknown>;
let view: Mounted;
const calls = (cmd: string) => callCore.mock.calls.filter((c) => c[0] === cmd).map((c) => c[1]);

async function show(initial: Record<string, unknown> | undefined = { conv: "c1" }) {
  callCore.mockImplementation(answerFrom(() => replies));
  await act(async () => {
    view = mount(
      <ToastProvider>
        <MessagesView account={{ account_id: ME } as Account} nav={vi.fn()} initial={initial} />
      </ToastProvider>,
    );
  });
  await settle();
}
const settle = () => act(async () => { for (let i = 0; i < 10; i++) await Promise.resolve(); });
const $ = (sel: string) => view.host.querySelector<HTMLElement>(sel);
const buttonNamed = (name: string) =>
  [...view.host.querySelectorAll("button")].find((b) => (b.getAttribute("aria-label") ?? b.textContent!.trim()) === name) as HTMLButtonElement;
const click = async (el: Element) => { await act(async () => (el as HTMLElement).click()); await settle(); };
const toastText = () => $(".toast")?.textContent;
async function type(text: string) {
  const area = $("textarea") as HTMLTextAreaElement;
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(area, text);
    area.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
const pressEnter = (shiftKey = false) =>
  act(async () => { $("textarea")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", shiftKey, bubbles: true, cancelable: true })); });

describe("MessagesView", () => {
  beforeEach(() => {
    callCore.mockReset();
    Object.values(native).forEach((f) => f.mockReset());
    replies = { conversations: [conv({})], contacts: [contact("amy")], messages: [], crypto_details: { default_level: "strong" } };
  });
  afterEach(() => {
    view.unmount();
    vi.useRealTimers();
  });

  it("previews the last message and names untitled conversations", async () => {
    replies.conversations = [
      conv({ id: "a", title: "", last_text: null, last_has_attachment: true }),
      conv({ id: "b", kind: "group", title: "Team", last_text: "yo" }),
      conv({ id: "c", kind: "channel", title: "News", last_text: "up", last_has_attachment: true }),
      conv({ id: "d", title: "new", last_text: null, last_at: null }),
    ];
    await show(undefined);
    const rows = [...view.host.querySelectorAll(".chat-list .item")];
    // The paper clip is an icon, not a character a font may lack.
    const preview = (r: Element) => [r.querySelector(".muted svg") ? "clip" : "", r.querySelector(".muted")!.textContent];
    expect(rows.map((r) => [r.querySelector("b")!.textContent, ...preview(r)])).toEqual([
      ["Conversation", "clip", "Attachment"], ["Team", "", "yo"], ["News", "clip", "up"], ["new", "", ""],
    ]);
    // Before the first message there is no time either.
    expect(rows.map((r) => r.querySelector(".faint")!.textContent === "")).toEqual([false, false, false, true]);
    expect(rows[0].querySelector(".avatar")!.textContent).toBe("?");
    expect($(".chat-main")!.textContent).toContain("Select a conversation");
  });

  it("refreshes conversations, contacts, then the thread, and again every period from a new selection", async () => {
    vi.useFakeTimers();
    replies.conversations = [conv({}), conv({ id: "c2", title: "bob" })];
    await show();
    expect(callCore.mock.calls.map((c) => c[0]).filter((c) => c !== "crypto_details")).toEqual(["conversations", "contacts", "messages"]);
    await act(async () => vi.advanceTimersByTime(REFRESH_MS / 2));
    callCore.mockClear();
    await click([...view.host.querySelectorAll(".chat-list .item")][1]);
    expect(calls("messages")).toEqual([{ conv: "c2" }]);
    await act(async () => vi.advanceTimersByTime(REFRESH_MS - 1));
    expect(calls("messages")).toHaveLength(1);
    await act(async () => vi.advanceTimersByTime(1));
    await settle();
    expect(calls("messages")).toHaveLength(2);
  });

  it("stops a refresh at its first failure", async () => {
    replies.contacts = new Error("locked");
    await show();
    expect(calls("messages")).toEqual([]);
  });

  it("pauses sending while the peer's credentials changed", async () => {
    replies.contacts = [contact("amy", "credential_changed")];
    await show();
    expect($(".banner.warn")!.textContent).toContain("Security credentials changed");
    const area = $("textarea") as HTMLTextAreaElement;
    expect([area.disabled, area.placeholder]).toEqual([true, "Re-verify to continue"]);
    expect(buttonNamed("Send").disabled).toBe(true);
    expect(buttonNamed("Voice call")).toBeUndefined();
    expect($(".chat-head .pill")!.textContent!.trim()).toBe("Credentials changed");
  });

  it.each([
    ["a channel it does not own", conv({ kind: "channel", owner: false }), "Only the channel owner can post here."],
    ["a group it left", conv({ kind: "group", member: false }), "You are no longer a member of this group."],
    ["a channel it left", conv({ kind: "channel", member: false }), "You are no longer a member of this channel."],
  ])("tells who may not write in %s", async (_n, c, line) => {
    replies.conversations = [c];
    await show();
    expect($(".composer.muted")!.textContent!.trim()).toBe(line);
    expect($("textarea")).toBeNull();
  });

  it.each([
    ["a locked line-by-line message", msg({ locked: true, brinted: true, brinted_total: 5, brinted_revealed: 2 }), "Rariv-Oduzeze · 3 of 5 lines left", "Read"],
    ["a locked view-once message", msg({ locked: true, text: null, policy: { read_once: true } }), "View-once message", "Open"],
    ["another locked message", msg({ locked: true, text: null, policy: { expire_after_read: 10 } }), "Protected message", "Open"],
    ["a sent line-by-line message", msg({ outgoing: true, expired: true, brinted: true, brinted_total: 4 }), "Rariv-Oduzeze message sent (4 lines). No copy is kept.", null],
    ["an expired message", msg({ expired: true, text: null }), "This message was deleted as the sender asked.", null],
  ])("shows %s closed", async (_n, m, title, button) => {
    replies.messages = [m];
    await show();
    const bubble = $(".bubble")!;
    expect(bubble.querySelector(button ? ".locked-msg b" : ".tomb")!.textContent!.trim()).toBe(title);
    expect(bubble.querySelector(".locked-msg button")?.textContent!.trim() ?? null).toBe(button);
    expect(bubble.textContent).not.toContain("hello");
  });

  it("shows server text as text, never as markup", async () => {
    replies.messages = [msg({ text: "<img src=x onerror=alert(1)>" }), msg({ id: "n", notice: "<b>joined</b>" })];
    await show();
    expect($(".bubble img")).toBeNull();
    expect($(".bubble")!.textContent).toContain("<img src=x onerror=alert(1)>");
    expect($(".notice")!.textContent).toBe("<b>joined</b>");
  });

  it("opens a view-once message, keeps it until closed once the core reports it expired", async () => {
    const locked = msg({ locked: true, text: null, policy: { read_once: true } });
    replies.messages = [locked];
    replies.open_message = msg({ text: "secret", policy: { read_once: true }, read_at: 5 });
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    await show();
    await click(buttonNamed("Open"));
    expect(calls("open_message")).toEqual([{ conv: "c1", id: "m1" }]);
    expect($(".bubble")!.textContent).toContain("secret");
    replies.messages = [msg({ expired: true, text: null, policy: { read_once: true } })];
    await act(async () => vi.advanceTimersByTime(REFRESH_MS));
    await settle();
    expect($(".bubble")!.textContent).toContain("secret");
    await click(buttonNamed("Close — it can't be opened again"));
    expect($(".tomb")!.textContent!.trim()).toBe("This message was deleted as the sender asked.");
  });

  // Once opened, the thread's message holds no entries any more: the names come from the
  // opened copy that the bubble draws.
  it.each([
    ["a view-once", { read_once: true }, true],
    ["a no-copy view-once", { read_once: true, no_copy: true }, false],
  ])("names the files of %s message that was opened", async (_what, policy, saves) => {
    const att = [{ name: "plan.pdf", save_name: "plan.pdf", size: 2048 }];
    replies.messages = [msg({ locked: true, text: null, policy })];
    replies.open_message = msg({ text: "secret", policy, attachments: att, read_at: 5 });
    replies.open_attachment = {};
    replies.download_attachment = {};
    await show();
    await click(buttonNamed("Open"));
    native.pickSavePath.mockResolvedValueOnce("/tmp/out.pdf");
    await click($(".attach")!);
    if (saves) {
      expect(native.pickSavePath).toHaveBeenCalledWith("plan.pdf", "Save decrypted file");
      expect(toastText()).toBe("Decrypted and verified plan.pdf");
    } else {
      expect(toastText()).toBe("Opened plan.pdf (view only — deleted when you lock Vozero)");
    }
  });

  it("drops an opened copy at the first refresh after its read-time runs out", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
    vi.setSystemTime(100_000);
    replies.messages = [msg({ locked: true, text: null, policy: { expire_after_read: 10 } })];
    replies.open_message = msg({ text: "brief", policy: { expire_after_read: 10 }, read_at: 100 });
    await show();
    await click(buttonNamed("Open"));
    expect($(".bubble")!.textContent).toContain("brief");
    // The period's 4 s move the clock too: the refresh runs at 109 s, then at 110 s.
    vi.setSystemTime(105_000);
    await act(async () => vi.advanceTimersByTime(REFRESH_MS));
    await settle();
    expect($(".bubble")!.textContent).toContain("brief");
    vi.setSystemTime(106_000);
    await act(async () => vi.advanceTimersByTime(REFRESH_MS));
    await settle();
    expect($(".bubble")!.textContent).not.toContain("brief");
  });

  it("sends once when Enter is pressed twice during a slow send", async () => {
    let finish = () => {};
    const stored: unknown[] = [];
    replies.send = () => new Promise<object>((resolve) => (finish = () => resolve({}))).finally(() => undefined);
    callCore.mockImplementation(async (cmd: string, args: unknown) => {
      if (cmd === "send") stored.push(args);
      return answerFrom(() => replies)(cmd);
    });
    await act(async () => {
      view = mount(<ToastProvider><MessagesView account={{ account_id: ME } as Account} nav={vi.fn()} initial={{ conv: "c1" }} /></ToastProvider>);
    });
    await settle();
    await type("hello there");
    await pressEnter();
    await pressEnter();
    await act(async () => finish());
    await settle();
    expect(stored).toHaveLength(1);
    expect(stored[0]).toMatchObject({ to: ["id-amy"], conv: "c1", text: "hello there", files: [], level: "strong", brinted: false, expire_in: 0 });
    expect(($("textarea") as HTMLTextAreaElement).value).toBe("");
  });

  it.each([
    ["spaces only", "   ", [], null],
    ["spaces and a file", "  ", ["/tmp/a.pdf"], "  "],
  ])("send with %s", async (_n, text, files, wantText) => {
    replies.send = {};
    await show();
    for (const f of files) {
      native.pickFile.mockResolvedValueOnce(f);
      await click(buttonNamed("Attach file"));
    }
    await type(text);
    await pressEnter();
    await settle();
    expect(calls("send").map((a) => (a as { text: string }).text)).toEqual(wantText === null ? [] : [wantText]);
  });

  it("keeps text and rules when a send fails and shows the core's text", async () => {
    replies.send = new Error("invalid input: message too long; send as a file");
    await show();
    await type("long");
    await click(buttonNamed("Send"));
    expect(toastText()).toBe("invalid input: message too long; send as a file");
    expect(($("textarea") as HTMLTextAreaElement).value).toBe("long");
  });

  it("holds line-by-line messages at Ultra and returns to the chosen level after the send", async () => {
    replies.send = {};
    await show();
    await click(buttonNamed("Message rules"));
    await click($(".policy-panel input[type=checkbox]")!);
    const checked = () => $(".composer-tools [aria-checked=true]")!.textContent!.trim();
    expect(checked()).toBe("Ultra");
    await click(buttonNamed("Base"));
    expect(checked()).toBe("Ultra");
    expect(buttonNamed("Attach file").disabled).toBe(true);
    expect(($("textarea") as HTMLTextAreaElement).rows).toBe(3);
    await type("one\ntwo");
    await click(buttonNamed("Send"));
    expect(calls("send")[0]).toMatchObject({ level: "ultra", brinted: true, read_once: true, no_copy: true });
    expect(checked()).toBe("Strong");
    expect(buttonNamed("Message rules")).toBeDefined();
  });

  it("blocks copying of an incoming no-copy message only, and opens its files view-only", async () => {
    const att = [{ name: "plan.pdf", save_name: "plan.pdf", size: 2048 }];
    replies.messages = [msg({ policy: { no_copy: true }, attachments: att }), msg({ id: "m2", outgoing: true, policy: { no_copy: true }, attachments: att })];
    replies.open_attachment = {};
    replies.download_attachment = {};
    await show();
    const [incoming, outgoing] = [...view.host.querySelectorAll(".bubble")];
    const cancelled = (el: Element, type: string) => !el.dispatchEvent(new Event(type, { bubbles: true, cancelable: true }));
    for (const type of ["copy", "cut", "contextmenu", "dragstart"]) {
      expect([type, cancelled(incoming.querySelector("div")!, type), cancelled(outgoing, type)]).toEqual([type, true, false]);
    }
    expect(incoming.className).toBe("bubble nocopy");
    await click(incoming.querySelector(".attach")!);
    expect(calls("open_attachment")).toEqual([{ conv: "c1", msg_id: "m1", index: 0 }]);
    expect(toastText()).toBe("Opened plan.pdf (view only — deleted when you lock Vozero)");
    native.pickSavePath.mockResolvedValueOnce(null);
    await click(outgoing.querySelector(".attach")!);
    expect(calls("download_attachment")).toEqual([]);
    native.pickSavePath.mockResolvedValueOnce("/tmp/out.pdf");
    await click(outgoing.querySelector(".attach")!);
    expect(calls("download_attachment")).toEqual([{ conv: "c1", msg_id: "m2", index: 0, dest: "/tmp/out.pdf" }]);
    expect(toastText()).toBe("Decrypted and verified plan.pdf");
  });

  it("shows a peer's file name with its direction controls visible and proposes only the safe name", async () => {
    const att = [{ name: "invoice\u202efdp.exe", save_name: "invoice_fdp.exe", size: 10 }];
    replies.messages = [msg({ attachments: att })];
    replies.download_attachment = {};
    await show();
    const shown = view.host.querySelector(".attach bdi")!;
    expect(shown.textContent).toBe("invoice<U+202E>fdp.exe");
    native.pickSavePath.mockResolvedValueOnce("/home/me/Downloads/invoice_fdp.exe");
    await click(view.host.querySelector(".attach")!);
    expect(native.pickSavePath.mock.calls.at(-1)).toEqual(["invoice_fdp.exe", "Save decrypted file"]);
    expect(toastText()).toBe("Decrypted and verified invoice<U+202E>fdp.exe");
  });

  it("reads a three-line message line by line with protection on while the reader is open", async () => {
    replies.messages = [msg({ locked: true, text: null, brinted: true, brinted_total: 3 })];
    const lines = [{ line: "a", n: 1, total: 3 }, { line: "b", n: 2, total: 3 }, { line: "c", n: 3, total: 3 }, { done: true }];
    replies.reveal_line = () => lines.shift();
    await show();
    expect(native.setScreenProtection.mock.calls).toEqual([[false]]);
    await click(buttonNamed("Read"));
    expect(native.setScreenProtection.mock.calls.slice(1)).toEqual([[false], [true]]);
    expect(calls("reveal_line")).toEqual([]);
    const primary = () => $(".roriv-reader .btn.primary")!.textContent;
    const seen: (string | null)[] = [primary()];
    for (let i = 0; i < 4; i++) {
      await click($(".roriv-reader .btn.primary")!);
      seen.push(primary());
    }
    expect(seen).toEqual(["Reveal first line", "Next line", "Next line", "Finish", "Close"]);
    expect($(".roriv-line")!.textContent).toBe("That was the last line. Nothing remains on this device.");
    expect([...view.host.querySelectorAll(".roriv-progress > span")].map((s) => s.className)).toEqual(["done", "done", "done"]);
    await click(buttonNamed("Close"));
    expect($(".roriv-reader")).toBeNull();
    expect(native.setScreenProtection.mock.calls.at(-1)).toEqual([false]);
  });

  it("puts a long thread on screen newest first, then all of it", async () => {
    // The steps are timers: held until the test lets them run, so a slow machine cannot
    // run them all before the first look.
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      replies.messages = Array.from({ length: 250 }, (_, i) => msg({ id: `m${i}`, text: `text ${i}` }));
      await show();
      const texts = () => [...view.host.querySelectorAll(".bubble > div:first-child")].map((e) => e.textContent);
      expect(texts().length).toBeLessThan(250);
      expect(texts().at(-1)).toBe("text 249");
      for (let i = 0; i < 5; i++) await act(async () => { vi.runOnlyPendingTimers(); });
      expect(texts()).toEqual(Array.from({ length: 250 }, (_, i) => `text ${i}`));
    } finally {
      vi.useRealTimers();
    }
    // 250 bubbles rendered in the test document take seconds on a loaded machine.
  }, 30_000);

  it("opens the members dialog of a group with the core's reply, and nothing when it fails", async () => {
    replies.conversations = [conv({ kind: "group", title: "Team", members: [ME, "id-amy", "id-bob"] })];
    replies.group_info = new Error("not found");
    await show();
    expect($(".chat-head .faint")!.textContent).toBe("Group · 3 members · post-quantum encrypted");
    await click(buttonNamed("Members"));
    expect([$(".modal"), toastText()]).toEqual([null, undefined]);
    replies.group_info = { id: "c1", name: "Team", kind: "group", is_owner: false, members: [] };
    await click(buttonNamed("Members"));
    expect($(".modal h3")!.textContent!.trim()).toBe("Team");
  });
});
