// The built page in headless Chromium against the development bridge program: the page's
// own callCore gets the core's replies and error texts, and other origins are refused.
// Usage: node devbridge.browser.mjs <vova_devbridge> <built page folder>
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, existsSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join } from "node:path";
import { createInterface } from "node:readline";
import { chromium } from "playwright-core";

const [bridgeExe, pageDir] = process.argv.slice(2);
const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };

function serve(dir) {
  const server = createServer((req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    const file = join(dir, path);
    const body = existsSync(file) && extname(file) ? readFileSync(file) : readFileSync(join(dir, "index.html"));
    res.writeHead(200, { "content-type": TYPES[extname(file)] ?? "text/html" });
    res.end(body);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

const failures = [];
function check(name, got, want) {
  const ok = JSON.stringify(got) === JSON.stringify(want);
  console.log(`${ok ? "ok" : "FAIL"} - ${name}${ok ? "" : `: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`}`);
  if (!ok) failures.push(name);
}

// Two bridges at once, each on a free port and with a profile folder of its own; the page
// learns each bridge's port from the address that bridge prints.
function startBridge(origin, env = {}) {
  const data = mkdtempSync(join(tmpdir(), "vova-devbridge-"));
  const process_ = spawn(bridgeExe, ["--origin", origin, "--port", "0"], {
    env: { ...process.env, XDG_DATA_HOME: data, ...env },
  });
  process_.stderr.pipe(process.stderr);
  const url = new Promise((resolve, reject) => {
    createInterface({ input: process_.stdout }).once("line", resolve);
    process_.once("exit", (code) => reject(new Error(`dev bridge exited with ${code}`)));
  });
  return { process: process_, data, url };
}

const page = await serve(pageDir);
const other = await serve(pageDir);
const origin = `http://127.0.0.1:${page.address().port}`;
const first = startBridge(origin);
const second = startBridge(origin, { VOVA_SERVER_ORIGIN: "http://127.0.0.1:9" });
const [url, secondUrl] = await Promise.all([first.url, second.url]);
const bridgePort = Number(new URLSearchParams(url.split("#")[1]).get("bridge"));
const secondPort = Number(new URLSearchParams(secondUrl.split("#")[1]).get("bridge"));
const tokenOf = (address) => /devbridge=([A-Za-z0-9_-]+)/.exec(address)[1];

const browser = await chromium.launch({
  executablePath: "/usr/lib/chromium/chromium",
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
try {
  const context = await browser.newContext();
  const tab = await context.newPage();
  await tab.goto(url);
  const status = tab.locator("#core-status");
  await status.filter({ hasText: "No account on this device yet." }).waitFor({ timeout: 15000 });
  check("the page shows the core's status reply", await status.textContent(), "No account on this device yet.");
  check("the token stays for the tab", await tab.evaluate(() => sessionStorage.getItem("vova-devbridge")), tokenOf(url));
  check("the bridges listen on different ports", bridgePort !== secondPort && bridgePort > 0 && secondPort > 0, true);
  check("the second bridge's address names its server", new URLSearchParams(secondUrl.split("#")[1]).get("server"), "http://127.0.0.1:9");

  const call = (cmd, args) =>
    tab.evaluate(async ([cmd, args, port]) => {
      const token = sessionStorage.getItem("vova-devbridge");
      const res = await fetch(`http://127.0.0.1:${port}/rpc/` + cmd, {
        method: "POST",
        headers: { "content-type": "application/json", authorization: "Bearer " + token },
        body: JSON.stringify(args),
      });
      return [res.status, await res.json()];
    }, [cmd, args, bridgePort]);
  check("status", await call("status", {}), [200, { account: null, profile_exists: false, unlocked: false }]);
  check("a command that needs the account", await call("sync", {}), [500, { error: "Locked" }]);
  check("a name that is no command", await call("nope", {}), [500, { error: "Locked" }]);
  check("lock", await call("lock", {}), [200, {}]);

  // The second bridge serves its own tab at the same time, with its own profile folder.
  const beside = await (await browser.newContext()).newPage();
  await beside.goto(secondUrl);
  await beside.locator("#core-status").filter({ hasText: "No account on this device yet." }).waitFor({ timeout: 15000 });
  check("a second bridge serves a tab beside the first", await beside.locator("#core-status").textContent(), "No account on this device yet.");
  check("the page keeps the server origin its bridge named", await beside.evaluate(() => sessionStorage.getItem("vova-server-origin")), "http://127.0.0.1:9");
  check("the first tab's token is refused by the second bridge",
        await tab.evaluate(async (port) => (await fetch(`http://127.0.0.1:${port}/rpc/status`, {
          method: "POST",
          headers: { "content-type": "application/json", authorization: "Bearer " + sessionStorage.getItem("vova-devbridge") },
          body: "{}",
        })).status, secondPort), 401);

  const wrong = await (await browser.newContext()).newPage();
  await wrong.goto(`${origin}/#devbridge=wrongtoken&bridge=${bridgePort}`);
  await wrong.locator("#core-status").filter({ hasText: "unauthorized" }).waitFor({ timeout: 15000 });
  check("a wrong token shows the bridge's error text", await wrong.locator("#core-status").textContent(), "unauthorized");

  const stranger = await (await browser.newContext()).newPage();
  await stranger.goto(`http://127.0.0.1:${other.address().port}/#devbridge=x`);
  const refused = await stranger.evaluate(async (port) => {
    try {
      await fetch(`http://127.0.0.1:${port}/rpc/status`, { method: "POST", headers: { "content-type": "application/json" }, body: "{}" });
      return "reached";
    } catch (e) {
      return "refused";
    }
  }, bridgePort);
  check("another origin cannot call the bridge", refused, "refused");
} finally {
  await browser.close();
  for (const bridge of [first, second]) {
    bridge.process.kill();
    rmSync(bridge.data, { recursive: true, force: true });
  }
  page.close();
  other.close();
}
console.log(`${failures.length ? "FAILED" : "passed"}: ${failures.length} failure(s)`);
process.exit(failures.length ? 1 : 0);
