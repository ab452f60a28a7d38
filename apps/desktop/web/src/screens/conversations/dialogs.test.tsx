import { act, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { answerFrom } from "../../testing/coreReplies";
import { mount, type Mounted } from "../../testing/mount";
import { runWithToast, ToastProvider } from "../../ui/toast";
import type { ContactView } from "../messages/views";
import { NewConversationStart, type NewConversationFields } from "./dialogProps";
import { GroupMembersDialog, type GroupInfo } from "./GroupMembersDialog";
import { NewConversationDialog } from "./NewConversationDialog";

const callCore = vi.fn();
vi.mock("../../core/callCore", async (original) => ({
  ...(await original<typeof import("../../core/callCore")>()),
  callCore: (...args: unknown[]) => callCore(...args),
}));

const contact = (username: string, display_name: string | null = null): ContactView => ({ account_id: `id-${username}`, username, display_name, state: "verified" });
const CONTACTS = [contact("amy"), contact("bob", "Bobby"), contact("cat")];

let replies: Record<string, unknown>;
let view: Mounted;
const select = vi.fn();
const refresh = vi.fn();
const nav = vi.fn();
const closed = vi.fn();
const calls = (cmd: string) => callCore.mock.calls.filter((c) => c[0] === cmd).map((c) => c[1]);
const settle = () => act(async () => { for (let i = 0; i < 10; i++) await Promise.resolve(); });
const $ = (sel: string) => view.host.querySelector<HTMLElement>(sel);
const buttonNamed = (name: string) =>
  [...view.host.querySelectorAll("button")].find((b) => (b.getAttribute("aria-label") ?? b.textContent!.trim()) === name) as HTMLButtonElement;
const click = async (el: Element) => { await act(async () => (el as HTMLElement).click()); await settle(); };
const rowOf = (name: string) => [...view.host.querySelectorAll(".item")].find((r) => r.querySelector(".grow")!.textContent!.trim() === name)!;
const toastText = () => $(".toast")?.textContent;

// The screen keeps the dialog's fields; this host does the same so reopening shows them.
function NewHost({ contacts }: { contacts: ContactView[] }) {
  const [open, setOpen] = useState(true);
  const [fields, setFields] = useState<NewConversationFields>(NewConversationStart);
  const { run, busy } = runWithToast();
  return (
    <>
      <button onClick={() => setOpen(true)}>reopen</button>
      {open && (
        <NewConversationDialog
          contacts={contacts} select={select} refresh={refresh} nav={nav} run={run} busy={busy}
          fields={fields} setFields={setFields}
          onClose={(clear) => { closed(clear); setOpen(false); if (clear) setFields((f) => ({ ...f, name: "", ticked: [] })); }}
        />
      )}
    </>
  );
}
function MembersHost({ info }: { info: GroupInfo }) {
  const [shown, setShown] = useState(info);
  const { run, busy } = runWithToast();
  return <GroupMembersDialog contacts={CONTACTS} select={select} refresh={refresh} nav={nav} run={run} busy={busy} info={shown} setInfo={setShown} onClose={() => {}} />;
}
async function show(node: React.ReactNode) {
  callCore.mockImplementation(answerFrom(() => replies));
  await act(async () => { view = mount(<ToastProvider>{node}</ToastProvider>); });
}
async function typeName(text: string) {
  const input = $("#gname") as HTMLInputElement;
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

describe("NewConversationDialog", () => {
  beforeEach(() => {
    [callCore, select, refresh, nav, closed].forEach((f) => f.mockReset());
    replies = { start_direct: { conv: "d1" }, create_group: { conv: "g1" } };
  });
  afterEach(() => view.unmount());

  it("offers only People when there are no contacts", async () => {
    await show(<NewHost contacts={[]} />);
    expect($(".modal")!.textContent).toBe("New conversationAdd someone in People first.Go to People");
    await click(buttonNamed("Go to People"));
    expect(nav).toHaveBeenCalledWith("people");
  });

  it("counts ticked people and keeps create off for a blank name", async () => {
    await show(<NewHost contacts={CONTACTS} />);
    await click(buttonNamed("Group"));
    await click(rowOf("amy"));
    await click(rowOf("Bobby"));
    const create = () => $(".modal .btn.primary") as HTMLButtonElement;
    expect([create().textContent, create().disabled]).toEqual(["Create group with 2 people", true]);
    await click(rowOf("amy"));
    await typeName("   ");
    expect([create().textContent, create().disabled]).toEqual(["Create group with 1 person", true]);
    expect((rowOf("Bobby").querySelector("input") as HTMLInputElement).getAttribute("aria-label")).toBe("Include Bobby");
  });

  it("creates a group with the channel level, the name as typed and the ticking order", async () => {
    await show(<NewHost contacts={CONTACTS} />);
    await click(buttonNamed("Channel"));
    expect([$("label.label")!.textContent, ($("#gname") as HTMLInputElement).placeholder]).toEqual(["Channel name", "e.g. Company announcements"]);
    expect($(".modal [aria-checked=true]")!.textContent!.trim()).toBe("Strong");
    await click(buttonNamed("Group"));
    await click(rowOf("cat"));
    await click(rowOf("amy"));
    await typeName(" Atlas ");
    await click($(".modal .btn.primary")!);
    expect(calls("create_group")).toEqual([{ name: " Atlas ", kind: "group", members: ["id-cat", "id-amy"], level: "strong" }]);
    expect([select.mock.calls, closed.mock.calls, refresh.mock.calls.length]).toEqual([[["g1"]], [[true]], 1]);
  });

  it("keeps the dialog and its fields when the core refuses the group", async () => {
    replies.create_group = new Error("invalid input: malformed group state");
    await show(<NewHost contacts={CONTACTS} />);
    await click(buttonNamed("Group"));
    await click(rowOf("amy"));
    await typeName("é".repeat(100));
    await click($(".modal .btn.primary")!);
    expect(toastText()).toBe("invalid input: malformed group state");
    expect([($("#gname") as HTMLInputElement).value.length, closed.mock.calls.length, select.mock.calls.length]).toEqual([100, 0, 0]);
  });

  it("starts a direct conversation and keeps group ticks for later", async () => {
    await show(<NewHost contacts={CONTACTS} />);
    await click(buttonNamed("Group"));
    await click(rowOf("amy"));
    await click(buttonNamed("Direct"));
    await click(rowOf("Bobby"));
    expect(calls("start_direct")).toEqual([{ account_id: "id-bob" }]);
    expect([select.mock.calls, closed.mock.calls]).toEqual([[["d1"]], [[false]]]);
    await click(buttonNamed("reopen"));
    expect($(".seg .on")!.textContent!.trim()).toBe("Direct");
    await click(buttonNamed("Group"));
    expect((rowOf("amy").querySelector("input") as HTMLInputElement).checked).toBe(true);
  });
});

describe("GroupMembersDialog", () => {
  const info = (is_owner: boolean): GroupInfo => ({
    id: "g1", name: "Team", kind: "group", is_owner,
    members: [
      { account_id: "id-me", name: "You", owner: is_owner, state: "verified" },
      { account_id: "id-amy", name: "amy", owner: !is_owner, state: "unverified" },
    ],
  });
  beforeEach(() => {
    [callCore, refresh].forEach((f) => f.mockReset());
    replies = {};
  });
  afterEach(() => view.unmount());

  it("gives the owner remove buttons and an add list, a member neither", async () => {
    await show(<MembersHost info={info(true)} />);
    expect([buttonNamed("Remove amy") !== undefined, buttonNamed("Remove You"), $(".item")!.querySelector(".pill")]).toEqual([true, undefined, null]);
    expect([...view.host.querySelectorAll(".item .grow")].slice(2).map((e) => e.textContent)).toEqual(["bob", "cat"]);
    view.unmount();
    await show(<MembersHost info={info(false)} />);
    expect([view.host.querySelectorAll("[aria-label^=Remove]").length, view.host.textContent!.includes("Add people")]).toEqual([0, false]);
  });

  it("adds a contact and shows the new member list", async () => {
    replies.update_group = {};
    replies.group_info = { ...info(true), members: [...info(true).members, { account_id: "id-bob", name: "bob", owner: false, state: "verified" }] };
    await show(<MembersHost info={info(true)} />);
    await click(rowOf("bob").querySelector("button")!);
    expect(calls("update_group")).toEqual([{ id: "g1", add: ["id-bob"] }]);
    expect(toastText()).toBe("Added bob");
    expect(buttonNamed("Remove bob")).toBeDefined();
    expect(refresh).toHaveBeenCalledTimes(1);
  });

  it("keeps its content on a refused change and still refreshes the screen", async () => {
    replies.update_group = new Error("invalid input: only owners can change members");
    await show(<MembersHost info={info(true)} />);
    await click(buttonNamed("Remove amy"));
    expect([toastText(), calls("group_info").length, refresh.mock.calls.length]).toEqual(["invalid input: only owners can change members", 0, 1]);
    expect(buttonNamed("Remove amy")).toBeDefined();
  });

  it("skips the refresh when the member list cannot be read again", async () => {
    replies.update_group = {};
    replies.group_info = new Error("offline");
    await show(<MembersHost info={info(true)} />);
    await click(buttonNamed("Remove amy"));
    expect([toastText(), refresh.mock.calls.length]).toEqual(["Removed amy", 0]);
  });
});
