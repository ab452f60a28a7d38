// Every test that starts a browser or the window runs in a home of its own. Chromium and
// the web engine keep settings, certificate stores and caches under HOME and the XDG
// folders (~/.config/chromium, ~/.pki/nssdb, ~/.local/share/pki, ~/.cache/dconf,
// ~/.config/pulse, ~/.config/QtProject.conf), which must not land in the user's own.
// Imported first by harness.mjs and desktop_window.mjs, so the variables are set before any
// test starts a program; the folder is removed when the test process exits.
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const testHome = mkdtempSync(join(tmpdir(), "vova-test-home-"));

const folders = {
  HOME: "",
  XDG_CONFIG_HOME: ".config",
  XDG_CACHE_HOME: ".cache",
  XDG_DATA_HOME: ".local/share",
  XDG_STATE_HOME: ".local/state",
  XDG_RUNTIME_DIR: "run",
};
for (const [name, relative] of Object.entries(folders)) {
  const path = join(testHome, relative);
  mkdirSync(path, { recursive: true, mode: 0o700 });
  process.env[name] = path;
}

process.on("exit", () => rmSync(testHome, { recursive: true, force: true }));
// Stopped from outside (Ctrl-C, a runner's time-out) the process still exits through "exit".
for (const [signal, number] of [["SIGINT", 2], ["SIGTERM", 15]]) process.once(signal, () => process.exit(128 + number));
