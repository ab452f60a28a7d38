// The onboarding screens in headless Chromium, against dev bridges running the real core
// and the test server: create an account step by step, lock, unlock with a wrong and then
// the right passphrase, and recover into a second profile with the recovery key.
// Usage: node onboarding.browser.mjs <vova_devbridge> <vova-test-server> <built page folder>
import { check, explain, finish, launchChromium, startStack } from "./harness.mjs";
import { recoverAccount, screen } from "./steps.mjs";

const [bridgeExe, serverExe, pageDir] = process.argv.slice(2);
const SLOW = { timeout: 120000 };

// The browser starts while the programs do.
const launching = launchChromium();
const stack = await startStack(bridgeExe, serverExe, pageDir, 2);
const [firstUrl, secondUrl] = stack.urls;

const username = `alice${Date.now()}`;
const passphrase = "a long device passphrase";

const browser = await launching;
try {
  const tab = await (await browser.newContext()).newPage();
  const button = (name) => tab.getByRole("button", { name, exact: true });
  const field = (label) => tab.getByLabel(label, { exact: true });
  const heading = (name) => tab.getByRole("heading", { name });
  await tab.goto(firstUrl);

  await button("Create a new account").click();
  await field("Email or username").fill(username);
  await field("Password").fill("short");
  check("a short password keeps Continue disabled", await button("Continue").isDisabled(), true);
  await field("Password").fill("twelve chars");
  check("twelve characters enable Continue", await button("Continue").isEnabled(), true);
  check("step 1 lights one bar", await tab.locator(".steps > .on").count(), 1);
  await field("Password").press("Enter");
  await button("Create my identity").click();
  check("the device name is suggested", await field("Device name").inputValue(), "My computer");
  await button("Continue").click();
  await field("Device passphrase").fill(passphrase);
  await field("Confirm passphrase").fill("something else");
  check("a different confirmation is pointed out", await tab.getByText("Passphrases don't match.").count(), 1);
  check("and keeps the button disabled", await button("Create account").isDisabled(), true);
  await field("Confirm passphrase").fill(passphrase);
  await button("Create account").click();

  await heading("Your recovery key").waitFor(SLOW);
  const recoveryKey = (await tab.getByLabel("Recovery key").textContent()).trim();
  check("the recovery key is shown", recoveryKey.replace(/[^A-Za-z0-9]/g, "").length >= 50, true);
  check("with a Copy button", await button("Copy").count(), 1);
  await button("I've saved it").click();
  check("Continue waits for the acknowledgement", await button("Continue").isDisabled(), true);
  await tab.getByLabel("I understand, and I've stored my recovery key somewhere safe.").check();
  await button("Continue").click();
  await heading("You're all set").waitFor(SLOW);
  check("the last step lights all bars", await tab.locator(".steps > .on").count(), 7);
  await button("Open Vozero").click();
  const status = tab.locator('.nav[aria-current="true"]');
  await status.waitFor(SLOW);
  check("the new account is unlocked", await status.textContent(), "Home");
  check("no update notice without a version file", await tab.locator(".update-bar").count(), 0);

  await tab.getByRole("button", { name: "Settings" }).click();
  await tab.getByRole("button", { name: "Lock now" }).click();
  await heading("Unlock this device").waitFor(SLOW);
  check("an empty passphrase cannot be submitted", await button("Unlock").isDisabled(), true);
  await field("Device passphrase").fill("not the passphrase");
  await field("Device passphrase").press("Enter");
  const toast = tab.locator(".toast.err");
  await toast.waitFor(SLOW);
  check("a wrong passphrase is refused with the core's text", await toast.textContent(), "That passphrase didn't unlock this device.");
  check("and stays in the field", await field("Device passphrase").inputValue(), "not the passphrase");
  await field("Device passphrase").fill(passphrase);
  await button("Unlock").click();
  await status.waitFor(SLOW);
  check("the right passphrase unlocks", await status.textContent(), "Home");

  // A second device folder that recovers the account from the key alone.
  const other = await (await browser.newContext()).newPage();
  await other.goto(secondUrl);
  await other.getByRole("button", { name: "Recover with my recovery key" }).click();
  const recoverButton = other.getByRole("button", { name: "Recover account" });
  await other.getByLabel("Email or username").fill(username);
  await other.getByLabel("Recovery key").fill(recoveryKey.slice(0, 49));
  await other.getByLabel("New device passphrase").fill("another passphrase");
  check("a 49-character key keeps Recover disabled", await recoverButton.isDisabled(), true);
  await recoverAccount(screen(other), username, recoveryKey, "another passphrase");
} catch (e) {
  await explain(e, browser);
  throw e;
} finally {
  await browser.close();
  stack.stop();
}
finish();
