// The Send and Vault screens in headless Chromium, against dev bridges running the real
// core and the test server, driven by clicks and typing: files sent to both vaults, a file
// that fails stays listed, the local and cloud vaults list, open, download and delete, and
// a package made on one profile is opened on another.
// Usage: node files.browser.mjs <vova_devbridge> <vova-test-server> <built page folder>
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  answerDialogs, check, explain, finish, launchChromium, recordToasts, startStack, twoContactsThroughScreens, waitUntil,
} from "./harness.mjs";
import { downloadCloudEntry, openVaultItem, screen, vaultItem } from "./steps.mjs";

const [bridgeExe, serverExe, pageDir] = process.argv.slice(2);
const SLOW = { timeout: 120000 };

// The browser starts while the programs do.
const launching = launchChromium();
const stack = await startStack(bridgeExe, serverExe, pageDir, 2);
const [aliceUrl, bobUrl] = stack.urls;
const scratch = mkdtempSync(join(tmpdir(), "vova-files-"));

const stamp = Date.now();
const aliceName = `alice${stamp}`;
const bobName = `bob${stamp}`;
const file = (name, content) => {
  const path = join(scratch, name);
  writeFileSync(path, content);
  return path;
};
const aPath = file("a.txt", "alpha");
const bPath = file("b.txt", "bravo");
const markupName = "<img src=x onerror=alert(1)>.txt";
const markupPath = file(markupName, "markup");
const secretPath = file("secret.txt", "for alice only");
const out = (name) => join(scratch, name);

const browser = await launching;
try {
  const [aliceTab, bobTab] = await twoContactsThroughScreens(browser, [aliceUrl, bobUrl], [aliceName, bobName]);

  const tab = aliceTab;
  const dialogs = answerDialogs(tab);
  const toasts = await recordToasts(tab);
  const button = (name) => tab.getByRole("button", { name, exact: true });
  const go = (route) => tab.locator("button.nav", { hasText: route }).click();
  const rowNames = () => tab.locator(".stack > .row .ellipsis").allTextContents();
  const written = (path) => waitUntil(() => existsSync(path), path);

  // Send: two files into this device's vault.
  await go("Send");
  dialogs.next(aPath);
  await button("Choose a file").click();
  dialogs.next(bPath);
  await button("Add another").click();
  check("picked files are listed by name", await rowNames(), ["a.txt", "b.txt"]);
  check("to people without a tick the action waits", await button("Encrypt & send").isDisabled(), true);
  await button("This device's vault").click();
  await button("Encrypt & store").click();
  await tab.locator(".drop").waitFor(SLOW);
  check("both files stored leave the list", await rowNames(), []);

  // Send: a file and a missing one into the cloud vault.
  dialogs.next(aPath);
  await button("Choose a file").click();
  dialogs.next(out("missing.txt"));
  await button("Add another").click();
  await button("Vozero Cloud Vault").click();
  await button("Encrypt & store").click();
  await button("Encrypt & store").waitFor({ state: "visible", ...SLOW });
  await tab.locator(".stack > .row [role=alert]").waitFor(SLOW);
  check("only the failed file stays listed", await rowNames(), ["missing.txt"]);
  check("with the core's error beside it", await tab.locator(".stack > .row [role=alert]").textContent(), "i/o: No such file or directory");

  // Send to a person: one message with both files, or the core's own refusal.
  await tab.getByRole("button", { name: "Remove" }).click();
  dialogs.next(aPath);
  await button("Choose a file").click();
  dialogs.next(bPath);
  await button("Add another").click();
  await button("To people").click();
  await tab.locator("label.item", { hasText: bobName }).locator("input").check();
  await tab.getByLabel("Note").fill("two files");
  const beforeSend = await toasts.count();
  await button("Encrypt & send").click();
  const landed = await Promise.race([
    tab.locator('.nav[aria-current="true"]', { hasText: "Messages" }).waitFor(SLOW).then(() => "messages"),
    toasts.next(beforeSend, /^error: /),
  ]);
  if (landed !== "messages") {
    console.log(`# the core refused the send: ${landed}`);
    check("a refused send keeps the files", await rowNames(), ["a.txt", "b.txt"]);
    check("and the tick and the note", [await tab.locator("label.item", { hasText: bobName }).locator("input").isChecked(), await tab.getByLabel("Note").inputValue()], [true, "two files"]);
  } else {
    check("a send to people opens Messages", landed, "messages");
  }

  // Vault, this device: the two stored files, one more added with a folder, open, delete.
  await go("Vault");
  const item = (name) => vaultItem(screen(tab), name);
  await item("b.txt").waitFor(SLOW);
  check("the files stored from Send are in the vault", (await tab.locator(".item b").allTextContents()).sort(), ["a.txt", "b.txt"]);
  dialogs.next(markupPath, "docs");
  await button("Add").click();
  await item(markupName).waitFor(SLOW);
  check("a file name is shown as text", [await item(markupName).locator("b").textContent(), await tab.locator(".item img").count()], [markupName, 0]);
  const docs = tab.getByRole("button", { name: "docs", exact: true });
  check("a folder shortcut is marked by the folder icon", await docs.locator("svg").count(), 1);
  await docs.click();
  await tab.locator(".item").first().waitFor(SLOW);
  await tab.waitForFunction(() => document.querySelectorAll(".item").length === 1, null, SLOW);
  check("a folder shortcut searches for it", [await tab.getByLabel("Search vault").inputValue(), await tab.locator(".item b").allTextContents()], ["docs", [markupName]]);
  await tab.getByLabel("Search vault").fill("");
  await item("a.txt").waitFor(SLOW);
  check("Open writes the decrypted copy", await openVaultItem(screen(tab), dialogs, "a.txt", out("a-opened.txt")), "alpha");
  dialogs.next(true);
  await item("b.txt").getByRole("button", { name: "Delete" }).click();
  await item("b.txt").waitFor({ state: "detached", ...SLOW });
  check("Delete removes the item", (await tab.locator(".item b").allTextContents()).sort(), [markupName, "a.txt"].sort());

  // Vault, cloud: the file uploaded from Send is listed, downloads and deletes.
  await button("Cloud Vault").click();
  await item("a.txt").waitFor(SLOW);
  check("the cloud tab lists the upload", await tab.locator(".item b").allTextContents(), ["a.txt"]);
  check("Download writes the decrypted file", await downloadCloudEntry(screen(tab), dialogs, "a.txt", out("a-cloud.txt")), "alpha");
  dialogs.next(null);
  await item("a.txt").getByRole("button", { name: "Delete" }).click();
  check("a declined delete keeps the entry", await item("a.txt").count(), 1);
  dialogs.next(true);
  await item("a.txt").getByRole("button", { name: "Delete" }).click();
  await tab.getByText("Nothing in your Cloud Vault").waitFor(SLOW);
  check("an accepted delete empties the cloud vault", await tab.locator(".item").count(), 0);

  // A package made on Bob's profile for Alice, opened on Alice's.
  const bobDialogs = answerDialogs(bobTab);
  await bobTab.locator("button.nav", { hasText: "Vault" }).click();
  await bobTab.getByRole("button", { name: "Encrypt a file", exact: true }).click();
  await bobTab.getByLabel(`Also for ${aliceName}`).check();
  const pkg = out("secret.txt.vozero");
  bobDialogs.next(secretPath, pkg);
  await bobTab.getByRole("button", { name: "Choose file to encrypt" }).click();
  await written(pkg);

  await button("Encrypt a file").click();
  const tampered = out("tampered.vozero");
  const bytes = readFileSync(pkg);
  bytes[bytes.length - 40] ^= 1;
  writeFileSync(tampered, bytes);
  dialogs.next(tampered, out("tampered-out.txt"));
  const before = await toasts.count();
  await button("Choose package to open").click();
  check("a damaged package is refused", await toasts.next(before, /^error: /), "error: The encrypted item failed its integrity check and was not opened.");
  check("and writes nothing", existsSync(out("tampered-out.txt")), false);
  dialogs.next(pkg, out("secret-opened.txt"));
  await button("Choose package to open").click();
  check("opening tells the name and the signer", await dialogs.alertCount(1), [`Decrypted secret.txt. Signed by ${bobName}.`]);
  check("and writes the file", readFileSync(out("secret-opened.txt"), "utf8"), "for alice only");
} catch (e) {
  await explain(e, browser);
  throw e;
} finally {
  await browser.close();
  stack.stop();
  rmSync(scratch, { recursive: true, force: true });
}
finish();
