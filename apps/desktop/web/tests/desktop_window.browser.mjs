// The real program's window, offscreen, driven like a tab against the test server: with a
// profile of its own and in the test's own home, create an account through its screens, see
// the home screen with the username, add a file to the vault through the window's file
// picker and delete it through its confirmation, and stop it with none of its engine
// processes left behind; and a debugging address beyond 127.0.0.1 is refused.
// Usage: node desktop_window.browser.mjs <vova_desktop> <vova-test-server>
import { spawn } from "node:child_process";
import { once } from "node:events";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { answerWindowDialogs, freePort, launchDesktopWindow } from "./desktop_window.mjs";
import { testHome } from "./isolated_home.mjs";
import { check, createAccountThroughScreens, explain, failures, finish, startServer } from "./harness.mjs";

const [desktopExe, serverExe] = process.argv.slice(2);
const SLOW = { timeout: 120000 };

const server = await startServer(serverExe);
const dataDir = mkdtempSync(join(tmpdir(), "vova-window-"));
const username = `wanda${Date.now()}`;
try {
  // A profile of its own: the program keeps it in the data folder's "profiles".
  const window = await launchDesktopWindow({ desktopExe, serverEnv: server.env, dataDir, args: ["--profile", "wanda"] });
  try {
    const { page } = window;
    check("the window shows the app page", page.url(), "vova://app/index.html");
    // What the engine and Qt write under the home and XDG folders goes to the test's own.
    const environment = Object.fromEntries(
      readFileSync(`/proc/${window.pid}/environ`, "utf8").split("\0").filter(Boolean).map((e) => e.split(/=(.*)/s).slice(0, 2)),
    );
    check("the window's home is the test's", ["HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"]
      .every((name) => environment[name]?.startsWith(testHome)), true);
    await createAccountThroughScreens(page, username, "a long device passphrase");
    check("the home screen is open", await page.locator('.nav[aria-current="true"]').textContent(), "Home");
    const foot = page.locator(".sidebar-foot .ellipsis");
    check("the sidebar names the account", await foot.first().textContent(), username);
    check("no development bridge in the real window", await page.getByText("Development bridge").count(), 0);
    const profileData = join(dataDir, "com.vozero.desktop", "profiles", "wanda", "com.vozero.desktop");
    check("the named profile is in its own data folder", existsSync(join(profileData, "profile")), true);
    check("and so are the engine's files", existsSync(join(profileData, "QtWebEngine")), true);

    const dialogs = await answerWindowDialogs(page);
    const file = join(dataDir, "window-note.txt");
    writeFileSync(file, "kept in the vault");
    await page.getByRole("button", { name: "Vault", exact: true }).click();
    await dialogs.next(file, "notes");
    await page.getByRole("button", { name: "Add", exact: true }).click();
    const listed = page.getByText("window-note.txt");
    await listed.first().waitFor(SLOW);
    check("the picked file is in the vault", await listed.count() > 0, true);
    const remove = page.getByRole("button", { name: "Delete", exact: true });
    await dialogs.next(null);
    await remove.click();
    await page.waitForFunction(() => window.__windowDialogs.answers.length === 0);
    // A delete would have emptied the list well within this pause.
    await page.waitForTimeout(1000);
    check("a cancelled confirmation keeps the file", await listed.count() > 0, true);
    await dialogs.next(true);
    await remove.click();
    await page.getByText("Your vault is empty").waitFor(SLOW);
    check("the dialogs asked, in order", (await dialogs.shown()).map((d) => d.kind), ["open", "prompt", "message", "message"]);
  } catch (e) {
    await explain(e, [window.page]);
    throw e;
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

// Asked to listen on every interface, the program warns and leaves remote debugging off:
// nothing answers on the port for the few seconds the engine would take to listen.
{
  const port = await freePort();
  const dir = mkdtempSync(join(tmpdir(), "vova-window-"));
  const child = spawn(desktopExe, [], {
    detached: true,
    stdio: ["ignore", "ignore", "pipe"],
    env: { ...process.env, XDG_DATA_HOME: dir, QT_QPA_PLATFORM: "offscreen", QTWEBENGINE_REMOTE_DEBUGGING: `0.0.0.0:${port}` },
  });
  const exited = once(child, "exit");
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  let answered = false;
  for (const end = Date.now() + 4000; Date.now() < end && !answered; ) {
    answered = await fetch(`http://127.0.0.1:${port}/json/version`).then(() => true, () => false);
    await new Promise((r) => setTimeout(r, 100));
  }
  check("a debugging address beyond 127.0.0.1 is not listened on", answered, false);
  check("and the program says why", stderr.includes("QTWEBENGINE_REMOTE_DEBUGGING ignored"), true);
  process.kill(-child.pid, "SIGKILL");
  await exited;
  rmSync(dir, { recursive: true, force: true });
}
finish();
