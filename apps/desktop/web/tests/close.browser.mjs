// Closing the real window ends the program at once, whatever its commands are doing: during a
// large cloud upload (with a sync and a settings save queued behind it) and during a sync
// and a settings save, the program is gone within a second, and the next start unlocks the
// profile with either the old or the new state.
// The window is closed the way its event loop ends on a close, through the page's process
// exit command: the window offscreen has no window manager to ask.
// Usage: node close.browser.mjs <vova_desktop> <vova-test-server>
import { mkdtempSync, rmSync } from "node:fs";
import { open } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchDesktopWindow } from "./desktop_window.mjs";
import { check, createAccountThroughScreens, explain, failures, finish, startServer } from "./harness.mjs";

const [desktopExe, serverExe] = process.argv.slice(2);
const PASSPHRASE = "a long device passphrase";
const GONE_MS = 1000;

// Starts an inner command without waiting for it; its outcome lands in window.__outcomes.
function start(page, label, cmd, args = {}) {
  return page.evaluate(
    ([label, cmd, args]) => {
      window.__outcomes = window.__outcomes || {};
      window.__outcomes[label] = "running";
      window.vovaShell.invoke("vova", { cmd, args }).then(
        () => (window.__outcomes[label] = "done"),
        (e) => (window.__outcomes[label] = `failed: ${e}`),
      );
    },
    [label, cmd, args],
  );
}

function run(page, cmd, args = {}) {
  return page.evaluate(([cmd, args]) => window.vovaShell.invoke("vova", { cmd, args }), [cmd, args]);
}

// Closes the window and resolves with how long the program took to exit.
async function closeWindow(window) {
  const started = Date.now();
  window.page.evaluate(() => window.vovaShell.invoke("plugin:process|exit", { code: 0 })).catch(() => {});
  await window.exited;
  const took = Date.now() - started;
  await window.stop();
  return took;
}

async function openAndUnlock(server, dataDir) {
  const window = await launchDesktopWindow({ desktopExe, serverEnv: server.env, dataDir });
  await window.page.waitForFunction(() => !!window.vovaShell);
  const unlocked = await run(window.page, "unlock", { passphrase: PASSPHRASE });
  check("the profile unlocks after the close", typeof unlocked.account?.username, "string");
  return window;
}

const server = await startServer(serverExe);
const dataDir = mkdtempSync(join(tmpdir(), "vova-close-"));
let window;
try {
  // A file large enough that its upload is still running when the window closes; sparse,
  // so making it costs nothing.
  const big = join(dataDir, "large.bin");
  const file = await open(big, "w");
  await file.truncate(512 << 20);
  await file.close();

  window = await launchDesktopWindow({ desktopExe, serverEnv: server.env, dataDir });
  await createAccountThroughScreens(window.page, `cleo${Date.now()}`, PASSPHRASE);
  const before = await run(window.page, "crypto_details");
  const other = before.device_levels.find((l) => l !== before.default_level) ?? before.default_level;
  await start(window.page, "upload", "cloud_upload", { path: big });
  await start(window.page, "sync", "sync");
  await start(window.page, "save", "set_default_level", { level: other });
  await window.page.waitForTimeout(1500);
  const outcomes = await window.page.evaluate(() => ({ ...window.__outcomes }));
  check("the upload is still running when the window closes", outcomes.upload, "running");
  let took = await closeWindow(window);
  check(`closed during an upload, the program is gone within ${GONE_MS} ms (took ${took} ms)`, took < GONE_MS, true);

  window = await openAndUnlock(server, dataDir);
  const listed = await run(window.page, "cloud_list");
  check("the cloud list reads", Array.isArray(listed), true);
  await start(window.page, "sync", "sync");
  await start(window.page, "save", "set_default_level", { level: other });
  took = await closeWindow(window);
  check(`closed during a sync and a save, the program is gone within ${GONE_MS} ms (took ${took} ms)`, took < GONE_MS, true);

  window = await openAndUnlock(server, dataDir);
  try {
    const after = await run(window.page, "crypto_details");
    check("the default level is the old or the new one", [before.default_level, other].includes(after.default_level), true);
    check("a sync runs on the reopened profile", await run(window.page, "sync").then(() => true, (e) => e), true);
  } finally {
    await window.stop();
  }
} catch (e) {
  await explain(e, window ? [window.page] : []);
  console.log(`FAIL - ${e.message ?? e}`);
  failures.push(String(e.message ?? e));
} finally {
  server.stop();
  rmSync(dataDir, { recursive: true, force: true });
}
finish();
