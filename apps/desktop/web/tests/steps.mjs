// What a user does on the page, one action each, shared by the browser tests and the
// whole-product journey: each drives the screens by clicks and typing and checks what they
// show. A check that fails is recorded by `check`; a screen that never shows what it should
// throws.
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { check, recordToasts, waitUntil } from "./harness.mjs";

const SLOW = { timeout: 120000 };

// The ways the steps reach one tab's screens.
export function screen(tab) {
  return {
    tab,
    button: (name) => tab.getByRole("button", { name, exact: true }),
    field: (label) => tab.getByLabel(label, { exact: true }),
    go: (route) => tab.locator("button.nav", { hasText: route }).click(),
    current: () => tab.locator('.nav[aria-current="true"]').textContent(),
    bubble: (text) => tab.locator(".bubble", { hasText: text }),
    dialog: () => tab.locator("[role=dialog]"),
    // "closed" once the open dialog goes away, or the text of the error toast that keeps it.
    dialogCloses: async () => {
      const error = tab.locator(".toast.err");
      const quiet = (p) => p.catch(() => {});
      await Promise.race([quiet(tab.locator("[role=dialog]").waitFor({ state: "detached", ...SLOW })), quiet(error.waitFor(SLOW))]);
      return (await error.count()) ? error.textContent() : "closed";
    },
    // Typing and Enter, as a user sends.
    async write(text) {
      const area = tab.locator(".composer textarea");
      for (const [i, line] of text.split("\n").entries()) {
        if (i > 0) await area.press("Shift+Enter");
        await area.pressSequentially(line);
      }
      await area.press("Enter");
    },
    async rule(label) {
      await tab.getByRole("button", { name: "Message rules", exact: true }).click();
      await tab.locator(".policy-panel label", { hasText: label }).first().click();
    },
  };
}

// Runs `act` and resolves with the first toast it brings up that is `text` or an error.
export async function toastAfter(s, act, text) {
  const toasts = await recordToasts(s.tab);
  const before = await toasts.count();
  await act();
  return toasts.next(before, new RegExp(`^(${text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}|error: .*)$`));
}

// Goes to a route and waits until the sidebar marks it.
export async function goTo(s, route) {
  await s.tab.locator(".nav", { hasText: route }).click();
  await s.tab.locator('.nav[aria-current="true"]', { hasText: route }).waitFor(SLOW);
}

// The verification link of the account on this tab, as its My code dialog shows it.
export async function myCode(s) {
  await goTo(s, "People");
  await s.button("My code").click();
  const link = (await s.tab.getByLabel("Verification link").textContent()).trim();
  check("the own code is a verification link", link.startsWith("vova://verify?"), true);
  await s.button("Done").click();
  return link;
}

// Adds a contact on the People screen by what is `typed`; resolves with its row.
export async function addContact(s, typed, username) {
  await goTo(s, "People");
  await s.field("Add someone by email or username").fill(typed);
  check(`the contact is added as ${username}`, await toastAfter(s, () => s.button("Add").click(), `Added ${username}`), `Added ${username}`);
  const row = s.tab.locator(".item", { hasText: username });
  await row.waitFor(SLOW);
  return row;
}

// Verifies the contact of `row` with the code its own page showed.
export async function verifyContact(s, row, link) {
  await row.getByRole("button", { name: "Verify" }).click();
  await s.tab.locator(".safety span").first().waitFor(SLOW);
  check("the safety number shows in twelve groups", await s.tab.locator(".safety span").count(), 12);
  await s.field("Or paste their code / scanned QR link").fill(link);
  await s.button("Check code").click();
  check("the code check goes through", await s.dialogCloses(), "closed");
  await row.locator(".pill.ok", { hasText: "Verified" }).waitFor(SLOW);
  check("the pasted code verifies the contact", await row.getByRole("button", { name: "Verify" }).count(), 0);
}

// A new device asks to join `account` from its onboarding screens; the account's device
// `manager` reviews it on its Devices screen, sees the code both show, and approves it.
export async function enrollDevice(manager, joiner, { username, password, deviceName, passphrase }) {
  await joiner.button("Add this device to my account").click();
  await joiner.field("Email or username").fill(username);
  await joiner.field("Account password").fill(password);
  await joiner.field("Device name").fill(deviceName);
  await joiner.field("New device passphrase").fill(passphrase);
  await joiner.button("Request approval").click();
  await goTo(manager, "Devices");
  await manager.tab.getByText("Pending requests").waitFor(SLOW);
  await manager.button("Review").click();
  check("the review names the new device", await manager.dialog().locator("h2").textContent(), `Add "${deviceName}"?`);
  const code = manager.dialog().locator(".code");
  await code.waitFor(SLOW);
  const shown = joiner.tab.locator("#enrollment-code", { hasText: /^\d{3} \d{3}$/ });
  await shown.waitFor(SLOW);
  check("both devices show the same six-digit code", await code.textContent(), await shown.textContent());
  check("the device is added", await toastAfter(manager, () => manager.button("Codes match — add device").click(), "Device added"), "Device added");
  await joiner.tab.locator('.nav[aria-current="true"]').waitFor(SLOW);
  check("the new device opens the shell", await joiner.current(), "Home");
  const row = manager.tab.locator(".item", { hasText: deviceName });
  await row.waitFor(SLOW);
  check("the approved device is listed active", (await row.locator(".pill.ok").textContent()).trim(), "Active");
  return row;
}

// Recovers `username` into the empty profile of this tab with its recovery key, from the
// open recovery form.
export async function recoverAccount(s, username, recoveryKey, passphrase) {
  await s.field("Email or username").fill(username);
  await s.field("Recovery key").fill(recoveryKey);
  await s.field("New device passphrase").fill(passphrase);
  await s.button("Recover account").click();
  await s.tab.locator('.nav[aria-current="true"]').waitFor(SLOW);
  check("the recovered account is unlocked", await s.current(), "Home");
}

// An encrypted backup made from the Settings screen.
export async function backUp(s) {
  await goTo(s, "Settings");
  const saved = "Encrypted backup saved to your Cloud Vault";
  check("a backup is made", await toastAfter(s, () => s.button("Back up contacts & messages").click(), saved), saved);
}

// An item of the open vault tab, by the name it shows.
export const vaultItem = (s, name) => s.tab.locator(".item", { has: s.tab.locator("b", { hasText: name }) });

// Runs `act` and resolves once the core has written `path`: a toast is no sure sign.
async function writes(path, act) {
  await act();
  await waitUntil(() => existsSync(path), path);
  return readFileSync(path, "utf8");
}

// Exports a decrypted copy of a local vault item to `dest` by its Open button; resolves
// with what was written. `dialogs` answers the page's file pickers.
export async function openVaultItem(s, dialogs, name, dest) {
  await dialogs.next(dest);
  return writes(dest, () => vaultItem(s, name).getByRole("button", { name: "Open" }).click());
}

// Downloads a cloud vault entry to `dest`; resolves with what was written.
export async function downloadCloudEntry(s, dialogs, name, dest) {
  await dialogs.next(dest);
  return writes(dest, () => vaultItem(s, name).getByRole("button", { name: "Download" }).click());
}

// Uploads a file from the Cloud Vault tab and waits for it to be listed.
export async function uploadToCloud(s, dialogs, path, name) {
  await goTo(s, "Vault");
  await s.button("Cloud Vault").click();
  await dialogs.next(path);
  await s.button("Upload").click();
  await vaultItem(s, name).waitFor(SLOW);
}

// Adds a file to this device's vault in `folder` and waits for it to be listed.
export async function addToVault(s, dialogs, path, name, folder = "") {
  await goTo(s, "Vault");
  await s.button("On this device").click();
  await dialogs.next(path, folder);
  await s.button("Add").click();
  await vaultItem(s, name).waitFor(SLOW);
}

// Opens a conversation with `peerName` from the new-message dialog.
export async function startConversation(a, peerName) {
  await a.go("Messages");
  await a.button("New message").click();
  await a.tab.locator(".modal .item", { hasText: peerName }).click();
  await a.tab.locator(".chat-head", { hasText: peerName }).waitFor(SLOW);
}

// `a` writes in the open conversation; `b`, away from Messages, sees its badge light and
// opens the conversation from the list.
export async function greet(a, b, text) {
  await a.write(text);
  await a.bubble(text).waitFor(SLOW);
  check("the sent text shows as an outgoing bubble", await a.bubble(text).getAttribute("class"), "bubble out");
  const badge = b.tab.locator(".nav .badge");
  await badge.waitFor(SLOW);
  check("the receiver's badge lights", Number(await badge.textContent()) >= 1, true);
  await b.go("Messages");
  check("opening Messages clears the badge", await badge.count(), 0);
  await b.tab.locator(".chat-list .item", { hasText: text }).click();
  await b.bubble(text).waitFor(SLOW);
  check("the text arrives", await b.bubble(text).getAttribute("class"), "bubble");
}

// A file attached through the picker in the open conversation; `b` saves it decrypted.
// `dir` is a scratch folder for the file and its saved copy.
export async function sendAttachment(a, b, dialogsA, dialogsB, dir) {
  const filePath = join(dir, "plan.txt");
  writeFileSync(filePath, "the plan");
  await dialogsA.next(filePath);
  await a.button("Attach file").click();
  check("the attached file is named above the text area", (await a.tab.locator(".composer .faint").textContent()).trim(), "plan.txt");
  await a.tab.locator(".composer [aria-label=Send]").click();
  await a.tab.locator(".bubble.out .attach", { hasText: "plan.txt" }).waitFor(SLOW);
  const attachment = b.tab.locator(".bubble .attach", { hasText: "plan.txt" });
  await attachment.waitFor(SLOW);
  await dialogsB.next(join(dir, "saved-plan.txt"));
  check("the received file is saved decrypted", await writes(join(dir, "saved-plan.txt"), () => attachment.click()), "the plan");
}

// A view-once message: opened once, then gone.
export async function sendViewOnce(a, b) {
  await a.rule("View once");
  await a.write("only once");
  await a.bubble("only once").waitFor(SLOW);
  const once = b.tab.locator(".bubble .locked-msg", { hasText: "View-once message" });
  await once.waitFor(SLOW);
  check("a view-once message arrives locked", await b.bubble("only once").count(), 0);
  await once.getByRole("button", { name: "Open" }).click();
  await b.bubble("only once").waitFor(SLOW);
  check("opening shows its text", await b.bubble("only once").count(), 1);
  await b.button("Close — it can't be opened again").click(SLOW);
  check("once closed, the view-once message is gone", await b.bubble("only once").count(), 0);
  check("its tombstone says the sender asked", await b.tab.locator(".tomb").first().textContent(), " This message was deleted as the sender asked.");
}

// A line-by-line message: sent at Ultra, read one line at a time, nothing kept.
export async function sendLineByLine(a, b) {
  await a.rule("Rariv-Oduzeze");
  check("line by line holds the level at Ultra", (await a.tab.locator(".composer-tools [aria-checked=true]").textContent()).trim(), "Ultra");
  await a.write("first line\nsecond line");
  const sent = a.tab.locator(".tomb", { hasText: "Rariv-Oduzeze message sent" });
  await sent.waitFor(SLOW);
  check("the sender keeps no copy", (await sent.textContent()).trim(), "Rariv-Oduzeze message sent (2 lines). No copy is kept.");
  const lines = b.tab.locator(".locked-msg", { hasText: "Rariv-Oduzeze · 2 of 2 lines left" });
  await lines.waitFor(SLOW);
  await lines.getByRole("button", { name: "Read" }).click();
  const seen = [];
  for (const next of ["Reveal first line", "Next line", "Finish"]) {
    const before = await b.tab.locator(".roriv-line").textContent();
    await b.button(next).click();
    await b.tab.waitForFunction((old) => document.querySelector(".roriv-line")?.textContent !== old, before);
    seen.push(await b.tab.locator(".roriv-line").textContent());
  }
  check("the lines come one at a time, then nothing remains", seen, ["first line", "second line", "That was the last line. Nothing remains on this device."]);
  await b.button("Close").click();
  check("the reader closes", await b.tab.locator(".roriv-reader").count(), 0);
}

// A group made through the new-message dialog on Messages; `b`, one of `members`, reads
// its first message.
export async function createGroup(a, b, title, members) {
  await a.go("Messages");
  await a.button("New message").click();
  await a.button("Group").click();
  await a.tab.locator("#gname").fill(title);
  for (const name of members) await a.tab.locator(".modal .item", { hasText: name }).click();
  const create = a.tab.locator(".modal .btn.primary");
  check("the create button counts the ticked people", await create.textContent(), `Create group with ${members.length} people`);
  await create.click();
  const head = a.tab.locator(".chat-head", { hasText: title });
  await head.waitFor(SLOW);
  check("the new group is selected with its members", await head.locator(".faint").textContent(),
        `Group · ${members.length + 1} members · post-quantum encrypted`);
  await a.button("Members").click();
  await a.tab.locator(".modal .item").first().waitFor(SLOW);
  check("its members dialog lists everyone", await a.tab.locator(".modal .item").count(), members.length + 1);
  check("the owner may remove the others", await a.tab.locator(".modal [aria-label^=Remove]").count(), members.length);
  await a.tab.mouse.click(5, 5);
  const text = `hello ${title}`;
  await a.write(text);
  await a.bubble(text).waitFor(SLOW);
  await b.go("Messages");
  await b.tab.locator(".chat-list .item", { hasText: title }).click(SLOW);
  await b.bubble(text).waitFor(SLOW);
  check("a member reads the group's message", await b.bubble(text).getAttribute("class"), "bubble");
}

// The code on a call screen, once the call is connected.
export async function shownCallCode(tab) {
  const code = tab.locator(".call-screen .call-sas b");
  await code.waitFor(SLOW);
  return code.textContent();
}

// `caller` rings `callee` by "Voice call" in their open conversation; the callee accepts
// from its ring bar; both screens say connected with the same code. Resolves with it.
export async function holdCall(caller, callee, callerName) {
  await caller.button("Voice call").click();
  await caller.tab.locator(".call-screen", { hasText: "Ringing…" }).waitFor(SLOW);
  check("the caller's screen rings the peer",
        (await caller.tab.locator(".call-screen .call-bar .faint").first().textContent()).startsWith("Ringing…"), true);
  const ring = callee.tab.getByRole("alertdialog", { name: "Incoming call" });
  await ring.waitFor(SLOW);
  check("the callee's ring bar names the caller and the kind of call",
        [await ring.locator("b").textContent(), (await ring.locator(".faint").textContent()).startsWith("Incoming voice call")],
        [callerName, true]);
  await ring.getByRole("button", { name: "Accept", exact: true }).click();
  const [callerCode, calleeCode] = await Promise.all([shownCallCode(caller.tab), shownCallCode(callee.tab)]);
  check("the code is six digits in two groups of three", /^\d{3} \d{3}$/.test(callerCode), true);
  check("both sides show the same code", calleeCode, callerCode);
  check("both call screens say connected",
        [await caller.tab.locator(".call-screen", { hasText: "Connected" }).count(), await callee.tab.locator(".call-screen", { hasText: "Connected" }).count()],
        [1, 1]);
  return callerCode;
}
