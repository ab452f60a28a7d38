// The built page in headless Chromium against the development bridge program: the page's
// own callCore gets the core's replies and error texts, and other origins are refused.
// Usage: node devbridge.browser.mjs <vova_devbridge> <built page folder>
import { check, explain, finish, launchChromium, serve, startBridge } from "./harness.mjs";

const [bridgeExe, pageDir] = process.argv.slice(2);

const page = await serve(pageDir);
const other = await serve(pageDir);
const origin = `http://127.0.0.1:${page.address().port}`;
const first = startBridge(bridgeExe, origin);
const second = startBridge(bridgeExe, origin, { VOVA_SERVER_ORIGIN: "http://127.0.0.1:9" });
const [url, secondUrl] = await Promise.all([first.url, second.url]);
const bridgePort = Number(new URLSearchParams(url.split("#")[1]).get("bridge"));
const secondPort = Number(new URLSearchParams(secondUrl.split("#")[1]).get("bridge"));
const tokenOf = (address) => /devbridge=([A-Za-z0-9_-]+)/.exec(address)[1];

const browser = await launchChromium();
try {
  const context = await browser.newContext();
  const tab = await context.newPage();
  await tab.goto(url);
  const welcome = tab.getByRole("heading", { name: "Welcome" });
  await welcome.waitFor({ timeout: 15000 });
  check("a device without an account shows the onboarding choice", await welcome.textContent(), "Welcome");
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
  await beside.getByRole("heading", { name: "Welcome" }).waitFor({ timeout: 15000 });
  check("a second bridge serves a tab beside the first", await beside.getByRole("heading", { name: "Welcome" }).count(), 1);
  check("the page keeps the server origin its bridge named", await beside.evaluate(() => sessionStorage.getItem("vova-server-origin")), "http://127.0.0.1:9");
  check("the first tab's token is refused by the second bridge",
        await tab.evaluate(async (port) => (await fetch(`http://127.0.0.1:${port}/rpc/status`, {
          method: "POST",
          headers: { "content-type": "application/json", authorization: "Bearer " + sessionStorage.getItem("vova-devbridge") },
          body: "{}",
        })).status, secondPort), 401);

  const wrong = await (await browser.newContext()).newPage();
  await wrong.goto(`${origin}/#devbridge=wrongtoken&bridge=${bridgePort}`);
  await wrong.locator("#core-error").filter({ hasText: "unauthorized" }).waitFor({ timeout: 15000 });
  check("a wrong token shows the bridge's error text", await wrong.locator(".onboard").textContent(), "Can't reach the secure coreunauthorized");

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
} catch (e) {
  await explain(e, browser);
  throw e;
} finally {
  await browser.close();
  first.stop();
  second.stop();
  page.close();
  other.close();
}
finish();
