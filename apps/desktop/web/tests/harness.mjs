// What the browser tests share: the built page on a local HTTP server, dev bridges with a
// profile folder each, headless Chromium, and a tally of named checks.
import "./isolated_home.mjs";
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, existsSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { basename, extname, join } from "node:path";
import { createInterface } from "node:readline";
import { chromium } from "playwright-core";

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };

export function serve(dir) {
  const server = createServer((req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    const file = join(dir, path);
    const body = existsSync(file) && extname(file) ? readFileSync(file) : readFileSync(join(dir, "index.html"));
    res.writeHead(200, { "content-type": TYPES[extname(file)] ?? "text/html" });
    res.end(body);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

export const failures = [];
export function check(name, got, want) {
  const ok = JSON.stringify(got) === JSON.stringify(want);
  console.log(`${ok ? "ok" : "FAIL"} - ${name}${ok ? "" : `: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`}`);
  if (!ok) failures.push(name);
}

export function finish() {
  console.log(`${failures.length ? "FAILED" : "passed"}: ${failures.length} failure(s)`);
  process.exit(failures.length ? 1 : 0);
}

// Starts a program and resolves with the first line it prints.
export function startProgram(exe, args, env = {}) {
  const child = spawn(exe, args, { env: { ...process.env, ...env } });
  child.stderr.pipe(process.stderr);
  const line = new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once("line", resolve);
    child.once("exit", (code) => reject(new Error(`${exe} exited with ${code}`)));
  });
  return { process: child, line };
}

// A dev bridge on a free port with a profile folder of its own; its printed address
// carries the token and port the page needs.
// The test server program on a free port, over TLS with its CA in a folder of its own (or
// over plain HTTP with "--http" among `args`); `env` points a bridge at it.
export async function startServer(serverExe, args = []) {
  const scratch = mkdtempSync(join(tmpdir(), "vova-server-"));
  const caFile = join(scratch, "ca.pem");
  const { process: child, line } = startProgram(serverExe, ["--ca-out", caFile, ...args]);
  const origin = (await line).replace(/^listening on /, "");
  return {
    origin,
    env: { VOVA_SERVER_ORIGIN: origin, VOVA_TEST_CA_FILE: caFile },
    stop() {
      child.kill();
      rmSync(scratch, { recursive: true, force: true });
    },
  };
}

// A bridge started on the `data` of one that has ended runs on after a restart of the program.
export function startBridge(bridgeExe, origin, env = {}, data = mkdtempSync(join(tmpdir(), "vova-devbridge-"))) {
  const { process: child, line } = startProgram(bridgeExe, ["--origin", origin, "--port", "0"], { XDG_DATA_HOME: data, ...env });
  const exited = new Promise((resolve) => child.once("exit", resolve));
  return {
    process: child,
    data,
    url: line,
    // Ends the program and keeps its folder; resolves once it has exited.
    end() {
      child.kill();
      return exited;
    },
    stop() {
      child.kill();
      rmSync(data, { recursive: true, force: true });
    },
  };
}

// Runs one inner command on a bridge from the test itself, as the page's own callCore
// would; resolves with the reply, or throws with the core's text.
export async function callBridge(address, cmd, args = {}) {
  const fragment = new URLSearchParams(address.split("#")[1]);
  const post = () => fetch(`http://127.0.0.1:${fragment.get("bridge")}/rpc/${cmd}`, {
    method: "POST",
    headers: { "content-type": "application/json", authorization: `Bearer ${fragment.get("devbridge")}` },
    body: JSON.stringify(args),
  });
  // The bridge closes a connection after three idle seconds; on a busy machine Node may
  // still write a request to one it keeps, which then fails before the bridge reads it.
  // That request never ran, so it is sent once more, on a new connection.
  const unsent = (e) => ["EPIPE", "ECONNRESET", "UND_ERR_SOCKET"].includes(e?.cause?.code);
  const res = await post().catch((e) => (unsent(e) ? post() : Promise.reject(e)));
  const body = await res.json();
  if (!res.ok) throw new Error(`${cmd}: ${body.error}`);
  return body;
}

// Runs in every page before its own scripts (in the real window, once the page has loaded):
// keeps the last 20 calls the page made to its core with their replies (or errors), and
// every toast the page shows, however briefly (an earlier toast's timer may hide a new one
// at once). Read back by explain(). A tab reaches its dev bridge over fetch; the real
// window's page reaches the shell over the web channel, whose messages pair a call with its
// reply by id.
export const RECORDER = () => {
  if (window.__coreCalls) return;
  const calls = (window.__coreCalls = []);
  const note = (cmd, outcome) => {
    calls.push(`${cmd} -> ${String(outcome).slice(0, 300)}`);
    if (calls.length > 20) calls.shift();
  };
  const send = window.fetch.bind(window);
  window.fetch = async (input, init) => {
    const cmd = String(input?.url ?? input).match(/\/rpc\/([^/?#]+)/)?.[1];
    if (!cmd) return send(input, init);
    try {
      const res = await send(input, init);
      res.clone().text().then((text) => note(cmd, `${res.status} ${text}`), (e) => note(cmd, `unread: ${e}`));
      return res;
    } catch (e) {
      note(cmd, `error: ${e}`);
      throw e;
    }
  };
  const transport = window.qt?.webChannelTransport;
  if (transport) {
    const kInvokeMethod = 6;
    const kResponse = 10;
    const pending = new Map();
    const send = transport.send.bind(transport);
    transport.send = (data) => {
      try {
        const message = JSON.parse(data);
        if (message.type === kInvokeMethod && typeof message.args?.[0] === "string") {
          const [command, payload] = message.args;
          const cmd = command === "vova" ? `vova ${JSON.parse(payload).cmd}` : command;
          pending.set(message.id, cmd);
        }
      } catch {
        // Not a call of ours: sent as it is.
      }
      return send(data);
    };
    // The channel sets its handler when the page first calls the shell, perhaps after this
    // ran: the handler is kept behind an accessor that notes each reply on its way to it.
    let handler = transport.onmessage;
    const receive = (event) => {
      try {
        const message = typeof event.data === "string" ? JSON.parse(event.data) : event.data;
        if (message?.type === kResponse && pending.has(message.id)) {
          note(pending.get(message.id), message.data);
          pending.delete(message.id);
        }
      } catch {
        // Not a reply of ours.
      }
      return handler?.(event);
    };
    Object.defineProperty(transport, "onmessage", { configurable: true, get: () => receive, set: (h) => (handler = h) });
  }
  window.__toasts = [];
  const watch = () =>
    new MutationObserver(() => {
      const t = document.querySelector(".toast");
      const entry = t && `${t.classList.contains("err") ? "error: " : ""}${t.textContent}`;
      if (entry && window.__toasts.at(-1) !== entry) window.__toasts.push(entry);
    }).observe(document.documentElement, { childList: true, subtree: true, characterData: true });
  if (document.documentElement) watch();
  else document.addEventListener("DOMContentLoaded", watch);
};

// With `fakeMedia` the browser grants camera and microphone without asking and feeds them
// from built-in test sources, so calls can run with no devices and no one to click "Allow".
// Every context it makes records its pages' bridge calls and toasts.
export async function launchChromium({ fakeMedia = false } = {}) {
  const browser = await chromium.launch({
    executablePath: "/usr/lib/chromium/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync",
           ...(fakeMedia ? ["--use-fake-ui-for-media-stream", "--use-fake-device-for-media-stream"] : [])],
  });
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (...options) => {
    const context = await newContext(...options);
    await context.addInitScript(RECORDER);
    return context;
  };
  return browser;
}

// Why a test stopped, as far as its pages tell: for each open page its address, visible
// text, toasts and last bridge calls, and a screenshot saved in the tests' output folder
// ($VOVA_TEST_OUTPUT, or the system's temporary folder). `pages` are Playwright pages, or a
// browser whose pages are all taken.
export async function explain(error, pages) {
  console.log(`== stopped by: ${error?.message ?? error}`);
  const all = typeof pages?.contexts === "function" ? pages.contexts().flatMap((c) => c.pages()) : pages ?? [];
  const folder = join(process.env.VOVA_TEST_OUTPUT ?? tmpdir(), basename(process.argv[1], ".mjs"));
  mkdirSync(folder, { recursive: true });
  for (const [i, page] of all.entries()) {
    if (page.isClosed()) continue;
    const read = (f) => page.evaluate(f).catch((e) => `unreadable: ${e.message}`);
    const picture = join(folder, `page-${i}.png`);
    const saved = await page.screenshot({ path: picture, timeout: 10000 }).then(() => picture, (e) => `not saved: ${e.message}`);
    console.log(`== page ${i}: ${page.url()}`);
    console.log(`== visible text:\n${await read(() => document.body?.innerText)}`);
    console.log(`== toasts: ${JSON.stringify(await read(() => window.__toasts ?? []))}`);
    console.log(`== last core calls:\n  ${(await read(() => window.__coreCalls ?? ["none recorded"])).join?.("\n  ")}`);
    console.log(`== screenshot: ${saved}`);
  }
}

// Calls a bridge's command directly, for setting up what the screen under test does not
// own (a contact, say). The bridge's printed address carries its token and port.
export async function bridgeCall(bridgeUrl, cmd, args = {}) {
  const fragment = new URL(bridgeUrl).hash.slice(1);
  const params = new URLSearchParams(fragment);
  const res = await fetch(`http://127.0.0.1:${params.get("bridge")}/rpc/${cmd}`, {
    method: "POST",
    headers: { "content-type": "application/json", authorization: `Bearer ${params.get("devbridge")}` },
    body: JSON.stringify(args),
  });
  const body = await res.json();
  if (!res.ok) throw new Error(`${cmd}: ${body.error}`);
  return body;
}

// Creates an account through the onboarding screens and waits for the app shell; resolves
// with the recovery key the screens showed.
export async function createAccountThroughScreens(tab, username, passphrase) {
  const slow = { timeout: 120000 };
  const button = (name) => tab.getByRole("button", { name, exact: true });
  const field = (label) => tab.getByLabel(label, { exact: true });
  await button("Create a new account").click();
  await field("Email or username").fill(username);
  await field("Password").fill("twelve chars");
  await button("Continue").click();
  await button("Create my identity").click();
  await button("Continue").click();
  await field("Device passphrase").fill(passphrase);
  await field("Confirm passphrase").fill(passphrase);
  await button("Create account").click();
  await tab.getByRole("heading", { name: "Your recovery key" }).waitFor(slow);
  const recoveryKey = (await tab.getByLabel("Recovery key").textContent()).trim();
  await button("I've saved it").click();
  await tab.getByLabel("I understand, and I've stored my recovery key somewhere safe.").check();
  await button("Continue").click();
  await button("Open Vozero").click();
  await tab.locator('.nav[aria-current="true"]').waitFor(slow);
  return recoveryKey;
}

// Two people, each in a browser context of their own on their own bridge, with accounts
// made through the screens and each in the other's contacts; resolves with their tabs.
// `initScript`, when given, runs in each page before the page's own scripts.
export async function twoContactsThroughScreens(browser, [aUrl, bUrl], [aName, bName], initScript = null) {
  const newTab = async () => {
    const context = await browser.newContext();
    if (initScript) await context.addInitScript(initScript);
    return context.newPage();
  };
  const tabs = await Promise.all([newTab(), newTab()]);
  await Promise.all([tabs[0].goto(aUrl), tabs[1].goto(bUrl)]);
  await Promise.all([
    createAccountThroughScreens(tabs[0], aName, `${aName} device passphrase`),
    createAccountThroughScreens(tabs[1], bName, `${bName} device passphrase`),
  ]);
  // Contacts are the People screen's business; here they are only the setting.
  await bridgeCall(aUrl, "add_contact", { username: bName });
  await bridgeCall(bUrl, "add_contact", { username: aName });
  return tabs;
}

// Answers the page's prompts, confirmations and alerts (the dev bridge's file pickers are
// prompts) from a queue, and keeps the text of every alert.
export function answerDialogs(tab) {
  const answers = [];
  const alerts = [];
  let alerted = () => {};
  tab.on("dialog", async (d) => {
    if (d.type() === "alert") {
      alerts.push(d.message());
      alerted();
      return d.accept();
    }
    const answer = answers.shift();
    if (answer === undefined || answer === null) return d.dismiss();
    return d.type() === "prompt" ? d.accept(String(answer)) : d.accept();
  });
  return {
    alerts,
    // Strings answer prompts, true accepts a confirmation, null cancels.
    next: (...a) => answers.push(...a),
    // Resolves once at least `count` alerts have been shown.
    alertCount: (count, ms = 120000) =>
      new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`no alert within ${ms} ms`)), ms);
        alerted = () => {
          if (alerts.length < count) return;
          clearTimeout(timer);
          resolve(alerts);
        };
        alerted();
      }),
  };
}

// Polls a condition outside the page (a file written by the core, say); a toast is no
// sure sign, since an earlier toast's timer may hide it at once.
export async function waitUntil(condition, what, ms = 120000) {
  const end = Date.now() + ms;
  while (!(await condition())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Keeps every toast the page shows, however briefly: an earlier toast's timer may hide a
// new one at once, so waiting for it to be visible could miss it. One record a page, kept
// for every caller.
export async function recordToasts(tab) {
  await tab.evaluate(RECORDER);
  return {
    // Resolves with the first recorded toast after the first `skip` that matches.
    next: async (skip, match, ms = 120000) => {
      const h = await tab.waitForFunction(
        ([n, re]) => window.__toasts.slice(n).find((t) => new RegExp(re).test(t)),
        [skip, match.source],
        { timeout: ms },
      );
      return h.jsonValue();
    },
    count: () => tab.evaluate(() => window.__toasts.length),
  };
}

// The test server with its CA file, the built page on a local HTTP server and `count` dev
// bridges pointed at both, each with a profile folder of its own.
export async function startStack(bridgeExe, serverExe, pageDir, count) {
  const scratch = mkdtempSync(join(tmpdir(), "vova-stack-"));
  const caFile = join(scratch, "ca.pem");
  const server = startProgram(serverExe, ["--ca-out", caFile]);
  const serverOrigin = (await server.line).replace(/^listening on /, "");
  const page = await serve(pageDir);
  const origin = `http://127.0.0.1:${page.address().port}`;
  const env = { VOVA_SERVER_ORIGIN: serverOrigin, VOVA_TEST_CA_FILE: caFile };
  const bridges = Array.from({ length: count }, () => startBridge(bridgeExe, origin, env));
  return {
    urls: await Promise.all(bridges.map((b) => b.url)),
    stop() {
      bridges.forEach((b) => b.stop());
      server.process.kill();
      page.close();
      rmSync(scratch, { recursive: true, force: true });
    },
  };
}
