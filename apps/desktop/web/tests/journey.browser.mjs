// The whole product as a user meets it, through the screens of real clients against one
// local test server: A and B make accounts, add and verify each other, exchange a file, a
// view-once and a line-by-line message; C joins a group; A keeps files in both vaults and
// makes a backup; A's second device joins by its six-digit code and finds the contacts, the
// cloud vault and the conversation there; B is recovered into a new profile from its key;
// A's second device and C hold a call with the same code. Each client has a profile folder
// of its own. Every step is named, and a failure ends the run naming the step.
// A runs in the real program's window, offscreen, when its executable is given; every other
// client is a headless Chromium tab on a dev bridge.
// Usage: node journey.browser.mjs <vova_devbridge> <vova-test-server> <built page folder> [<vova_desktop>]
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  answerDialogs, check, createAccountThroughScreens, explain, failures, launchChromium, serve, startBridge, startServer,
} from "./harness.mjs";
import { answerWindowDialogs, launchDesktopWindow } from "./desktop_window.mjs";
import {
  addContact, addToVault, backUp, createGroup, downloadCloudEntry, enrollDevice, goTo, greet, holdCall, myCode,
  openVaultItem, recoverAccount, screen, sendAttachment, sendLineByLine, sendViewOnce, startConversation, uploadToCloud,
  vaultItem, verifyContact,
} from "./steps.mjs";

const [bridgeExe, serverExe, pageDir, desktopExe] = process.argv.slice(2);
const SLOW = { timeout: 120000 };
const ACCOUNT_PASSWORD = "twelve chars";
const stamp = Date.now();
const names = { a: `alice${stamp}`, b: `bob${stamp}`, c: `carol${stamp}` };
const passphrase = (who) => `${who} device passphrase`;

const scratch = mkdtempSync(join(tmpdir(), "vova-journey-"));
const server = await startServer(serverExe);
const page = await serve(pageDir);
const pageOrigin = `http://127.0.0.1:${page.address().port}`;
// Fake media on every tab, so that any two of them can hold the call.
const browser = await launchChromium({ fakeMedia: true });
const stops = [];
// The window's page, read beside the browser's when a step fails.
const windowPages = [];

// Each client is stopped even if an earlier one fails to: a folder still being written by a
// program that was just ended may refuse removal, and the window must not outlive the run.
async function stopAll() {
  await browser.close().catch(() => {});
  for (const stop of stops.reverse()) await Promise.resolve().then(stop).catch((e) => console.log(`# stopping: ${e.message}`));
  server.stop();
  page.close();
  rmSync(scratch, { recursive: true, force: true });
}

// Runs one named step; any throw or failed check inside it ends the journey there.
async function step(name, fn) {
  console.log(`# step: ${name}`);
  const before = failures.length;
  try {
    await fn();
  } catch (e) {
    check(`${name}: ${e.message.split("\n")[0]}`, false, true);
    await explain(e, [...browser.contexts().flatMap((c) => c.pages()), ...windowPages]);
  }
  if (failures.length === before) return;
  console.log(`journey failed at step: ${name}`);
  await stopAll();
  process.exit(1);
}

// A client in a Chromium tab on a dev bridge with a fresh profile folder: the screens, and
// the queue that answers its file pickers.
async function chromiumClient() {
  const bridge = startBridge(bridgeExe, pageOrigin, server.env);
  stops.push(() => bridge.stop());
  const tab = await (await browser.newContext()).newPage();
  const dialogs = answerDialogs(tab);
  await tab.goto(await bridge.url);
  return { ...screen(tab), dialogs, runsIn: "Chromium on a dev bridge" };
}

// Client A, the account's first device: the desktop window with a profile folder of its own
// when the program is given.
async function firstDeviceOfA() {
  if (!desktopExe) return chromiumClient();
  const dataDir = mkdtempSync(join(tmpdir(), "vova-journey-window-"));
  const window = await launchDesktopWindow({ desktopExe, serverEnv: server.env, dataDir });
  windowPages.push(window.page);
  stops.push(async () => {
    await window.stop();
    rmSync(dataDir, { recursive: true, force: true });
  });
  return { ...screen(window.page), dialogs: await answerWindowDialogs(window.page), runsIn: "the desktop window, offscreen" };
}

const file = (name, content) => {
  const path = join(scratch, name);
  writeFileSync(path, content);
  return path;
};
const out = (name) => join(scratch, name);

let a;
let b;
let bRecoveryKey;
let c;
let a2;

await step("A's and B's programs open on the first screen", async () => {
  [a, b] = await Promise.all([firstDeviceOfA(), chromiumClient()]);
  console.log(`# client A runs in ${a.runsIn}`);
  for (const s of [a, b]) await s.button("Create a new account").waitFor(SLOW);
});

await step("A and B create their accounts", async () => {
  [, bRecoveryKey] = await Promise.all([
    createAccountThroughScreens(a.tab, names.a, passphrase("a")),
    createAccountThroughScreens(b.tab, names.b, passphrase("b")),
  ]);
  for (const [s, name] of [[a, names.a], [b, names.b]]) {
    check(`${name}'s shell opens on Home`, await s.current(), "Home");
    check(`the sidebar names ${name}`, (await s.tab.locator(".sidebar-foot").innerText()).split("\n")[0], name);
  }
});

await step("A and B add each other and verify their safety numbers", async () => {
  const [aLink, bLink] = [await myCode(a), await myCode(b)];
  const [bRow, aRow] = await Promise.all([addContact(a, names.b, names.b), addContact(b, names.a, names.a)]);
  check("a new contact is not verified", (await bRow.locator(".pill").textContent()).trim(), "Not verified");
  await verifyContact(a, bRow, bLink);
  await verifyContact(b, aRow, aLink);
});

await step("A sends B a message with an attachment", async () => {
  await startConversation(a, names.b);
  await greet(a, b, "hello bob");
  await sendAttachment(a, b, a.dialogs, b.dialogs, scratch);
});

await step("A sends B a view-once message", () => sendViewOnce(a, b));

await step("A sends B a Rariv-Oduzeze message", () => sendLineByLine(a, b));

await step("C creates an account and A makes a group with B and C", async () => {
  c = await chromiumClient();
  await createAccountThroughScreens(c.tab, names.c, passphrase("c"));
  await Promise.all([addContact(a, names.c, names.c), addContact(c, names.a, names.a)]);
  await createGroup(a, c, "Trio", [names.b, names.c]);
  await b.tab.locator(".chat-list .item", { hasText: "Trio" }).waitFor(SLOW);
  check("B finds the group in its list", await b.tab.locator(".chat-list .item", { hasText: "Trio" }).count(), 1);
});

await step("A adds a file to the local vault and gets it back", async () => {
  await addToVault(a, a.dialogs, file("notes.txt", "local notes"), "notes.txt", "journey");
  check("the item shows its folder", (await vaultItem(a, "notes.txt").locator(".faint").textContent()).startsWith("journey · "), true);
  check("Open writes the decrypted copy", await openVaultItem(a, a.dialogs, "notes.txt", out("notes-opened.txt")), "local notes");
});

await step("A uploads a file to the cloud vault and gets it back", async () => {
  await uploadToCloud(a, a.dialogs, file("cloud.txt", "cloud notes"), "cloud.txt");
  check("Download writes the decrypted file", await downloadCloudEntry(a, a.dialogs, "cloud.txt", out("cloud-a.txt")), "cloud notes");
});

await step("A creates a backup", () => backUp(a));

await step("A enrolls a second device by its six-digit code", async () => {
  a2 = await chromiumClient();
  await enrollDevice(a, a2, { username: names.a, password: ACCOUNT_PASSWORD, deviceName: "Second PC", passphrase: passphrase("a2") });
  check("the second device's sidebar names the account and the device",
        (await a2.tab.locator(".sidebar-foot").innerText()).split("\n").slice(0, 2), [names.a, "Second PC"]);
});

await step("the second device sees the account's contacts arrive", async () => {
  await goTo(a2, "People");
  for (const name of [names.b, names.c]) await a2.tab.locator(".item", { hasText: name }).waitFor(SLOW);
  check("both contacts are listed", await a2.tab.locator(".item").count(), 2);
});

await step("the second device reads the cloud vault", async () => {
  await goTo(a2, "Vault");
  await a2.button("Cloud Vault").click();
  await vaultItem(a2, "cloud.txt").waitFor(SLOW);
  check("Download on the second device writes the decrypted file",
        await downloadCloudEntry(a2, a2.dialogs, "cloud.txt", out("cloud-a2.txt")), "cloud notes");
});

await step("the second device exchanges a message with B", async () => {
  await startConversation(a2, names.b);
  await a2.write("from the second device");
  await a2.bubble("from the second device").waitFor(SLOW);
  await b.go("Messages");
  await b.tab.locator(".chat-list .item", { hasText: "from the second device" }).click(SLOW);
  await b.bubble("from the second device").waitFor(SLOW);
  check("B reads it in the conversation with A", await b.tab.locator(".chat-head", { hasText: names.a }).count(), 1);
  await b.write("reply to the second device");
  await a2.bubble("reply to the second device").waitFor(SLOW);
  check("the reply reaches the second device", await a2.bubble("reply to the second device").getAttribute("class"), "bubble");
});

await step("B is recovered into a new profile from its recovery key", async () => {
  const recovered = await chromiumClient();
  await recovered.button("Recover with my recovery key").click();
  await recoverAccount(recovered, names.b, bRecoveryKey, passphrase("recovered b"));
  check("the recovered profile's sidebar names B",
        (await recovered.tab.locator(".sidebar-foot").innerText()).split("\n")[0], names.b);
});

await step("A's second device and C hold a call with the same code", async () => {
  await startConversation(a2, names.c);
  await holdCall(a2, c, names.a);
  await a2.button("Hang up").click();
  await Promise.all([a2.tab.locator(".call-screen").waitFor({ state: "detached", ...SLOW }),
                     c.tab.locator(".call-screen").waitFor({ state: "detached", ...SLOW })]);
  check("no error was shown on either side", [await a2.tab.locator(".toast.err").count(), await c.tab.locator(".toast.err").count()], [0, 0]);
});

console.log("journey passed");
await stopAll();
process.exit(0);
