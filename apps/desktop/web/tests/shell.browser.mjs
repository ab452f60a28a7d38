// The app shell and its People, Devices and Settings screens in headless Chromium, against
// dev bridges running the real core and the test server: walk every route, add a contact
// and verify it with the code the contact's own page shows, approve a second device of the
// account by the code both pages show, remove it, make a new recovery key and a backup.
// Usage: node shell.browser.mjs <vova_devbridge> <vova-test-server> <built page folder>
import { check, explain, finish, launchChromium, startStack } from "./harness.mjs";
import { addContact, backUp, enrollDevice, goTo, myCode, screen, toastAfter, verifyContact } from "./steps.mjs";

const [bridgeExe, serverExe, pageDir] = process.argv.slice(2);
const SLOW = { timeout: 120000 };
const ACCOUNT_PASSWORD = "twelve chars";
const PASSPHRASE = "a long device passphrase";

// The browser starts while the programs do.
const launching = launchChromium();
const stack = await startStack(bridgeExe, serverExe, pageDir, 3);
const [aliceUrl, bobUrl, secondUrl] = stack.urls;
const stamp = Date.now();
const alice = `alice${stamp}`;
const bob = `bob${stamp}`;

// A tab on one bridge with the ways the checks below reach its screens.
async function open(browser, url) {
  const tab = await (await browser.newContext()).newPage();
  tab.on("dialog", (d) => d.accept());
  await tab.goto(url);
  const s = screen(tab);
  return { ...s, go: (route) => goTo(s, route) };
}

// Without the acknowledgement the page is reloaded while the recovery key is shown, as a
// window closed at that step would be; the core keeps the account unlocked.
async function createAccount(p, username, acknowledge = true) {
  await p.button("Create a new account").click();
  await p.field("Email or username").fill(username);
  await p.field("Password").fill(ACCOUNT_PASSWORD);
  await p.button("Continue").click();
  await p.button("Create my identity").click();
  await p.button("Continue").click();
  await p.field("Device passphrase").fill(PASSPHRASE);
  await p.field("Confirm passphrase").fill(PASSPHRASE);
  await p.button("Create account").click();
  await p.tab.getByRole("heading", { name: "Your recovery key" }).waitFor(SLOW);
  if (!acknowledge) {
    await p.tab.reload();
    await p.tab.locator('.nav[aria-current="true"]').waitFor(SLOW);
    return;
  }
  await p.button("I've saved it").click();
  await p.tab.getByLabel("I understand, and I've stored my recovery key somewhere safe.").check();
  await p.button("Continue").click();
  await p.button("Open Vozero").click();
  await p.tab.locator('.nav[aria-current="true"]').waitFor(SLOW);
}

const browser = await launching;
try {
  // The two accounts are made side by side, on bridges of their own.
  const [a, b] = await Promise.all([open(browser, aliceUrl), open(browser, bobUrl)]);
  await Promise.all([createAccount(a, alice), createAccount(b, bob, false)]);

  check("the shell opens on Home", await a.current(), "Home");
  // At the window's default width the line beside the logo stays whole and in the sidebar.
  await a.tab.setViewportSize({ width: 1180, height: 760 });
  check("the sidebar's post-quantum line is one line inside the sidebar",
        await a.tab.locator(".brand-sub").evaluate((el) => {
          const text = document.createRange();
          text.selectNodeContents(el);
          const lines = new Set([...text.getClientRects()].map((r) => Math.round(r.top)));
          return { lines: lines.size, inside: el.getBoundingClientRect().right <= el.closest(".sidebar").getBoundingClientRect().right };
        }),
        { lines: 1, inside: true });
  check("the sidebar foot names the account and marks the bridge",
        await a.tab.locator(".sidebar-foot").innerText(), `${alice}\nMy computer\nDevelopment bridge`);
  check("Home shows no recovery banner once the key was acknowledged", await a.tab.locator(".banner.warn").count(), 0);
  const routes = ["Messages", "Send", "Vault", "People", "Devices", "Settings", "Home"];
  const reached = [];
  for (const route of routes) {
    await a.go(route);
    if (await a.tab.locator("main .page, main .chat").count()) reached.push(route);
  }
  check("every route shows its screen", reached, routes);
  check("an unknown sync command raises no toast", await a.tab.locator(".toast.err").count(), 0);

  // A new recovery key: only "I've saved it" closes its dialog, and Home follows status.
  check("an unacknowledged recovery key shows the banner", await b.tab.locator(".banner.warn b").textContent(), "Save your recovery key");
  await b.tab.getByText("Review in Settings").click();
  check("its link opens Settings", await b.current(), "Settings");
  await b.button("Create new recovery key").click();
  const newKey = b.tab.getByLabel("Recovery key");
  await newKey.waitFor(SLOW);
  check("the new key is shown", (await newKey.textContent()).replace(/[^A-Za-z0-9]/g, "").length, 56);
  await b.tab.mouse.click(5, 5);
  check("a press on the backdrop keeps the key on screen", await b.dialog().count(), 1);
  await b.button("I've saved it").click();
  check("the acknowledged key's dialog closes", await b.dialogCloses(), "closed");
  await b.go("Home");
  // The banner follows the account of the status that closing the dialog reads again.
  await b.tab.locator(".banner.warn").waitFor({ state: "detached", ...SLOW });
  check("Home drops the banner once the new key is acknowledged", await b.tab.locator(".banner.warn").count(), 0);

  // Bob's own code, pasted on Alice's side.
  const bobLink = await myCode(b);

  await a.go("People");
  check("no contacts yet", await a.tab.getByText("No one here yet").count(), 1);
  const bobRow = await addContact(a, `  ${bob.toUpperCase()} `, bob);
  check("a new contact is not verified", (await bobRow.locator(".pill").textContent()).trim(), "Not verified");
  await a.field("Add someone by email or username").fill(bob);
  const twice = `${bob} is already in your people`;
  check("adding twice is stopped", await toastAfter(a, () => a.button("Add").click(), twice), twice);
  await verifyContact(a, bobRow, bobLink);

  // A second device of Alice's account, approved by the code both pages show.
  const c = await open(browser, secondUrl);
  const secondRow = await enrollDevice(a, c, { username: alice, password: ACCOUNT_PASSWORD, deviceName: "Second PC", passphrase: PASSPHRASE });
  check("this device cannot be removed from itself",
        await a.tab.locator(".item", { hasText: "This device" }).getByRole("button", { name: "Remove" }).count(), 0);
  await secondRow.getByRole("button", { name: "Remove" }).click();
  await a.button("Remove device").click();
  check("the removal goes through", await a.dialogCloses(), "closed");
  await secondRow.locator(".pill.bad").waitFor(SLOW);
  check("the removed device is marked", (await secondRow.locator(".pill.bad").textContent()).trim(), "Removed");

  await backUp(a);
  await a.button("Lock now").click();
  await a.tab.getByRole("heading", { name: "Unlock this device" }).waitFor(SLOW);
  await a.field("Device passphrase").fill(PASSPHRASE);
  await a.button("Unlock").click();
  await a.tab.locator('.nav[aria-current="true"]').waitFor(SLOW);
  check("after locking and unlocking the shell starts on Home", await a.current(), "Home");
} catch (e) {
  await explain(e, browser);
  throw e;
} finally {
  await browser.close();
  stack.stop();
}
finish();
