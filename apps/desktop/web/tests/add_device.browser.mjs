// Adding a device through the page's add-device screens, in headless Chromium against dev
// bridges running the real core and the test server. One bridge holds an account with a
// contact; a second, empty one asks to join it from the page; the first approves through
// its commands, the way its Devices screen does. The code on the new device's card must be
// the one the approving device lists, and the new device must end unlocked with the
// account's contacts.
// Usage: node add_device.browser.mjs <vova_devbridge> <vova-test-server> <built page folder>
import { callBridge, check, explain, finish, launchChromium, serve, startBridge, startServer } from "./harness.mjs";

const [bridgeExe, serverExe, pageDir] = process.argv.slice(2);
const SLOW = { timeout: 120000 };
const POLL_MS = 500;

// The browser starts while the programs do.
const launching = launchChromium();
const server = await startServer(serverExe);
const { env } = server;
const page = await serve(pageDir);
const origin = `http://127.0.0.1:${page.address().port}`;
const bridges = { manager: startBridge(bridgeExe, origin, env), joiner: startBridge(bridgeExe, origin, env),
                  contact: startBridge(bridgeExe, origin, env) };
const [managerUrl, joinerUrl, contactUrl] = await Promise.all(Object.values(bridges).map((b) => b.url));

const stamp = Date.now();
const account = { username: `alice${stamp}`, password: "alice's account password" };
const newAccount = (bridge, username, password) =>
  callBridge(bridge, "create_account", { server: server.origin, username, password, device_name: "Desk",
                                         passphrase: "a long device passphrase" });

// Asks until `probe` gives something other than undefined; the approving device has no
// timer of its own here.
async function until(what, probe) {
  const deadline = Date.now() + SLOW.timeout;
  for (;;) {
    const value = await probe();
    if (value !== undefined) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, POLL_MS));
  }
}

const browser = await launching;
try {
  await Promise.all([newAccount(managerUrl, account.username, account.password),
                     newAccount(contactUrl, `bob${stamp}`, "bob's account password")]);
  await callBridge(managerUrl, "add_contact", { username: `bob${stamp}` });
  const managerContacts = await callBridge(managerUrl, "contacts");
  check("the approving device holds a contact", managerContacts.length, 1);

  const tab = await (await browser.newContext()).newPage();
  const button = (name) => tab.getByRole("button", { name, exact: true });
  const field = (label) => tab.getByLabel(label, { exact: true });
  await tab.goto(joinerUrl);
  await button("Add this device to my account").click();
  await field("Email or username").fill(account.username);
  await field("Account password").fill("not the account password");
  await field("Device name").fill("Second desk");
  await field("New device passphrase").fill("another device passphrase");
  await button("Request approval").click();
  const toast = tab.locator(".toast.err");
  await toast.waitFor(SLOW);
  check("a wrong account password is refused with the text for the server's 401",
        await toast.textContent(), "Not authorized. This device may have been revoked.");
  check("and no request reaches the account", (await callBridge(managerUrl, "pending_enrollments")).length, 0);
  check("the form keeps what was typed", await field("Device name").inputValue(), "Second desk");
  check("no profile is left behind", (await callBridge(joinerUrl, "status")).profile_exists, false);

  await field("Account password").fill(account.password);
  await field("Account password").press("Enter");
  await tab.getByRole("heading", { name: "Approve on another device" }).waitFor(SLOW);
  const code = tab.locator("#enrollment-code");
  check("the card waits for the other device", await code.textContent(), "Waiting for your other device…");
  check("the waiting card has no way back", await button("Back").count(), 0);

  // The approving device lists the request; listing it registers its own nonce, after which
  // the new device reveals its nonce and both can compute the code.
  const request = await until("the request", async () => {
    const rows = await callBridge(managerUrl, "pending_enrollments");
    return rows.find((r) => r.device_name === "Second desk" && r.code !== null);
  });
  await tab.locator("#enrollment-code").filter({ hasText: /^[0-9]{3} [0-9]{3}$/ }).waitFor(SLOW);
  check("the new device shows the code the approving device lists", await code.textContent(), request.code);
  check("and says it goes on by itself",
        await tab.getByText("Only approve if the codes match exactly. This page continues automatically.").count(), 1);

  // The new device's program restarts during the wait: it opens locked, and once unlocked
  // the page comes back to the waiting card and fetches the same code again.
  await bridges.joiner.end();
  bridges.joiner = startBridge(bridgeExe, origin, env, bridges.joiner.data);
  const restartedUrl = await bridges.joiner.url;
  // Only the fragment differs from the address shown, so the page is loaded afresh.
  await tab.goto(restartedUrl);
  await tab.reload();
  await tab.getByRole("heading", { name: "Unlock this device" }).waitFor(SLOW);
  await field("Device passphrase").fill("another device passphrase");
  await button("Unlock").click();
  await tab.getByRole("heading", { name: "Approve on another device" }).waitFor(SLOW);
  check("after the restart the waiting card comes back without a form", await button("Request approval").count(), 0);
  await tab.locator("#enrollment-code").filter({ hasText: /^[0-9]{3} [0-9]{3}$/ }).waitFor(SLOW);
  check("with the same code", await code.textContent(), request.code);

  await callBridge(managerUrl, "approve_enrollment", { id: request.id, manager: true });
  await until("the new device to finish", async () => {
    const status = await callBridge(restartedUrl, "status");
    return status.unlocked && status.account && !status.account.pending_enrollment ? status : undefined;
  });
  await tab.getByRole("heading", { name: "Approve on another device" }).waitFor({ state: "detached", ...SLOW });
  check("the page leaves onboarding", await tab.locator(".onboard").count(), 0);
  check("the new device holds the account's contacts",
        (await callBridge(restartedUrl, "contacts")).map((c) => c.account_id),
        managerContacts.map((c) => c.account_id));
  check("the request is no longer pending", (await callBridge(managerUrl, "pending_enrollments")).length, 0);
  const devices = await callBridge(managerUrl, "devices");
  check("the account lists both devices", devices.map((d) => d.name).sort(), ["Desk", "Second desk"]);

  // A request the account's device refuses: the waiting card stops and says so.
  bridges.refused = startBridge(bridgeExe, origin, env);
  const other = await (await browser.newContext()).newPage();
  await other.goto(await bridges.refused.url);
  await other.getByRole("button", { name: "Add this device to my account", exact: true }).click();
  await other.getByLabel("Email or username", { exact: true }).fill(account.username);
  await other.getByLabel("Account password", { exact: true }).fill(account.password);
  await other.getByLabel("Device name", { exact: true }).fill("Unknown laptop");
  await other.getByLabel("New device passphrase", { exact: true }).fill("a third device passphrase");
  await other.getByRole("button", { name: "Request approval", exact: true }).click();
  const refused = await until("the second request", async () => {
    const rows = await callBridge(managerUrl, "pending_enrollments");
    return rows.find((r) => r.device_name === "Unknown laptop" && r.code !== null);
  });
  await other.locator("#enrollment-code").filter({ hasText: refused.code }).waitFor(SLOW);
  await callBridge(managerUrl, "reject_enrollment", { id: refused.id });
  const alert = other.getByRole("alert");
  await alert.waitFor(SLOW);
  check("a refused request ends the wait with the core's text", await alert.textContent(), "invalid input: enrollment rejected");
  check("the refused device stays unenrolled", (await callBridge(await bridges.refused.url, "status")).account?.pending_enrollment, true);
} catch (e) {
  await explain(e, browser);
  throw e;
} finally {
  await browser.close();
  for (const bridge of Object.values(bridges)) bridge.stop();
  server.stop();
  page.close();
}
finish();
