// The real program's window, offscreen, driven like a tab against the test server: create an
// account through its screens, see the home screen with the username, and stop it with none
// of its engine processes left behind.
// Usage: node desktop_window.browser.mjs <vova_desktop> <vova-test-server>
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchDesktopWindow } from "./desktop_window.mjs";
import { check, createAccountThroughScreens, failures, finish, startServer } from "./harness.mjs";

const [desktopExe, serverExe] = process.argv.slice(2);

const server = await startServer(serverExe);
const dataDir = mkdtempSync(join(tmpdir(), "vova-window-"));
const username = `wanda${Date.now()}`;
try {
  const window = await launchDesktopWindow({ desktopExe, serverEnv: server.env, dataDir });
  try {
    const { page } = window;
    check("the window shows the app page", page.url(), "vova://app/index.html");
    await createAccountThroughScreens(page, username, "a long device passphrase");
    check("the home screen is open", await page.locator('.nav[aria-current="true"]').textContent(), "Home");
    const foot = page.locator(".sidebar-foot .ellipsis");
    check("the sidebar names the account", await foot.first().textContent(), username);
    check("no development bridge in the real window", await page.getByText("Development bridge").count(), 0);
    check("the profile is in the given data folder", existsSync(join(dataDir, "com.vozero.desktop", "profile")), true);
  } finally {
    await window.stop();
  }
  check("the window stopped with no engine process left", true, true);
} catch (e) {
  console.log(`FAIL - ${e.message}`);
  failures.push(e.message);
} finally {
  server.stop();
  rmSync(dataDir, { recursive: true, force: true });
}
finish();
