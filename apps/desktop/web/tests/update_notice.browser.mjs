// The newer-version notice in headless Chromium against the local server program offering
// a release over plain HTTP, whose feed the updater refuses (it reads https only), so the
// page reads the server's version file instead. The engine lets the page read that file
// only when the server names the page's origin back to it.
// Usage: node update_notice.browser.mjs <vova_devbridge> <vova-test-server> <built page folder>
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { check, explain, finish, launchChromium, serve, startBridge, startServer } from "./harness.mjs";

const [bridgeExe, serverExe, pageDir] = process.argv.slice(2);
const SLOW = { timeout: 60000 };

const scratch = mkdtempSync(join(tmpdir(), "vova-update-notice-"));
const release = ["--release", "0.1.5", join(scratch, "package"), join(scratch, "package.minisig")];
writeFileSync(release[2], "the new program");
writeFileSync(release[3], "untrusted comment: a signature\n");
const page = await serve(pageDir);
const origin = `http://127.0.0.1:${page.address().port}`;

const naming = await startServer(serverExe, ["--http", ...release, "--page-origin", origin]);
const silent = await startServer(serverExe, ["--http", ...release]);
const bridges = [naming, silent].map((s) => startBridge(bridgeExe, origin, s.env));
const [namingUrl, silentUrl] = await Promise.all(bridges.map((b) => b.url));

// What the page's own request for the version file comes to, as the engine lets it see.
const readVersionFile = (tab, serverOrigin) =>
  tab.evaluate((url) => fetch(url, { cache: "no-store" }).then((r) => r.json()).then((b) => b.build, () => "refused"),
               `${serverOrigin}/version.json`);

const browser = await launchChromium();
try {
  const tab = await (await browser.newContext()).newPage();
  await tab.goto(namingUrl);
  const bar = tab.locator(".update-bar");
  await bar.waitFor(SLOW);
  check("a server naming the page's origin lets it read the version file", await readVersionFile(tab, naming.origin), "0.1.5");
  check("the notice names the server's host", await bar.locator("b").textContent(), "127.0.0.1/download");
  // The notice may come before the screen under it on a busy machine: wait for that screen.
  const welcome = tab.getByRole("heading", { name: "Welcome" });
  await welcome.waitFor(SLOW).catch(() => {});
  check("the onboarding screen stays below it", await welcome.count(), 1);
  await bar.getByRole("button", { name: "Dismiss" }).click();
  check("Dismiss hides the notice", await bar.count(), 0);

  const other = await (await browser.newContext()).newPage();
  await other.goto(silentUrl);
  await other.getByRole("heading", { name: "Welcome" }).waitFor(SLOW);
  check("a server that names no page origin is refused by the engine", await readVersionFile(other, silent.origin), "refused");
  check("and the page shows no notice", await other.locator(".update-bar").count(), 0);
} catch (e) {
  await explain(e, browser);
  throw e;
} finally {
  await browser.close();
  for (const bridge of bridges) bridge.stop();
  naming.stop();
  silent.stop();
  page.close();
  rmSync(scratch, { recursive: true, force: true });
}
finish();
