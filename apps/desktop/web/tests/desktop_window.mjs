// Drives the real program's window like a browser tab: launchDesktopWindow starts
// vova_desktop offscreen (no X server) with its web engine's remote debugging on a free
// 127.0.0.1 port, and hands back a playwright Page on our app page (vova://app).
//
// The page is a full playwright-core Page: evaluate, getByRole / getByLabel / locator with
// click, fill, check, waitFor, innerText and the rest work as on headless Chromium. The
// engine speaks an older DevTools protocol than playwright expects and refuses one call made
// while connecting, Browser.setDownloadBehavior ("Browser context management is not
// supported"); a small relay between the two answers that call itself and passes every
// other message through unchanged. Not available in the window: new pages or browser
// contexts (the window has its one page) and downloads.
//
// The window's dialogs (file pickers, messages, and the page's own alert / confirm / prompt)
// are the program's, out of the engine's reach: playwright sees a "dialog" event but cannot
// answer it. answerWindowDialogs(page) answers them in the page instead, from a queue.
//
// The engine does not trust the test server's CA (only the core does, from
// VOVA_TEST_CA_FILE), so the page's own requests to that server (the version file) fail.
//
// Remote debugging is on only because this launcher sets QTWEBENGINE_REMOTE_DEBUGGING for
// the one process it starts; the program never enables it by itself and turns it off when
// asked to listen anywhere but 127.0.0.1.
import "./isolated_home.mjs";
import { spawn } from "node:child_process";
import { createServer } from "node:http";
import { once } from "node:events";
import { chromium } from "playwright-core";
import bundle from "playwright-core/lib/utilsBundle";
import { RECORDER } from "./harness.mjs";

const { ws: WebSocket, wsServer: WebSocketServer } = bundle;

const START_MS = 60000;
const STOP_MS = 10000;

export function freePort() {
  const server = createServer();
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Resolves with the engine's browser-wide DevTools socket address once it answers.
async function devtoolsSocketUrl(port, exited) {
  const end = Date.now() + START_MS;
  while (Date.now() < end) {
    if (exited.code !== undefined) throw new Error(`the program exited with ${exited.code} before its window came up`);
    try {
      const res = await fetch(`http://127.0.0.1:${port}/json/version`);
      if (res.ok) return (await res.json()).webSocketDebuggerUrl;
    } catch {
      // Not listening yet.
    }
    await sleep(100);
  }
  throw new Error(`no DevTools endpoint on 127.0.0.1:${port} within ${START_MS} ms`);
}

// A DevTools relay on a free 127.0.0.1 port in front of `upstreamUrl`: answers the calls the
// engine refuses but playwright needs, passes everything else through in order.
async function startRelay(upstreamUrl) {
  const answeredHere = new Set(["Browser.setDownloadBehavior"]);
  const http = createServer();
  const wss = new WebSocketServer({ server: http });
  wss.on("connection", (client) => {
    const upstream = new WebSocket(upstreamUrl, { perMessageDeflate: false, maxPayload: 256 * 1024 * 1024 });
    const waiting = [];
    upstream.on("open", () => waiting.splice(0).forEach((m) => upstream.send(m)));
    upstream.on("message", (data) => client.send(data.toString()));
    upstream.on("close", () => client.close());
    upstream.on("error", () => client.close());
    client.on("message", (data) => {
      const text = data.toString();
      const message = JSON.parse(text);
      if (answeredHere.has(message.method)) {
        client.send(JSON.stringify({ id: message.id, sessionId: message.sessionId, result: {} }));
      } else if (upstream.readyState === WebSocket.OPEN) {
        upstream.send(text);
      } else {
        waiting.push(text);
      }
    });
    client.on("close", () => upstream.close());
  });
  http.listen(0, "127.0.0.1");
  await once(http, "listening");
  return {
    url: `ws://127.0.0.1:${http.address().port}/`,
    close() {
      wss.clients.forEach((c) => c.terminate());
      wss.close();
      http.close();
    },
  };
}

// Ends the program and its engine processes (one process group); resolves once the program
// has exited, killing the group outright if it has not within STOP_MS.
async function endProcessGroup(child, exited, killOnExit) {
  process.off("exit", killOnExit);
  const signal = (name) => {
    try {
      process.kill(-child.pid, name);
    } catch {
      // The group is already gone.
    }
  };
  if (exited.code === undefined) {
    signal("SIGTERM");
    await Promise.race([exited.promise, sleep(STOP_MS)]);
  }
  // Engine helpers that outlived the program would be strays.
  signal("SIGKILL");
  await exited.promise;
  const end = Date.now() + STOP_MS;
  while (groupAlive(child.pid)) {
    if (Date.now() > end) throw new Error(`processes of group ${child.pid} outlived SIGKILL`);
    await sleep(50);
  }
}

function groupAlive(pgid) {
  try {
    process.kill(-pgid, 0);
    return true;
  } catch {
    return false;
  }
}

// `serverEnv` is the `env` of harness.mjs's startServer (VOVA_SERVER_ORIGIN,
// VOVA_TEST_CA_FILE); `dataDir` becomes the program's data folder, so its profile and the
// engine's files live there. `chromiumFlags` are added to the engine's flags: for a call,
// "--use-fake-device-for-media-stream" and "--allow-loopback-in-peer-connection". `args` are
// the program's own arguments.
export async function launchDesktopWindow({ desktopExe, serverEnv, dataDir, chromiumFlags = [], args = [] }) {
  const port = await freePort();
  const flags = [process.env.QTWEBENGINE_CHROMIUM_FLAGS, ...chromiumFlags].filter(Boolean).join(" ");
  const child = spawn(desktopExe, args, {
    detached: true,
    stdio: ["ignore", "inherit", "inherit"],
    env: {
      ...process.env,
      ...serverEnv,
      XDG_DATA_HOME: dataDir,
      QT_QPA_PLATFORM: "offscreen",
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
      ...(flags ? { QTWEBENGINE_CHROMIUM_FLAGS: flags } : {}),
    },
  });
  // A test that ends without stop() must not leave the window running: it would hold the
  // test runner's output open.
  const killOnExit = () => {
    try {
      process.kill(-child.pid, "SIGKILL");
    } catch {
      // Already gone.
    }
  };
  process.once("exit", killOnExit);
  const exited = { code: undefined };
  exited.promise = new Promise((resolve) =>
    child.once("exit", (code, sig) => {
      exited.code = code ?? sig;
      resolve();
    }),
  );

  let relay;
  let browser;
  try {
    relay = await startRelay(await devtoolsSocketUrl(port, exited));
    browser = await chromium.connectOverCDP(relay.url, { timeout: START_MS });
    const context = browser.contexts()[0];
    const isApp = (p) => p.url().startsWith("vova://app");
    const page = context.pages().find(isApp) ?? (await context.waitForEvent("page", { predicate: isApp, timeout: START_MS }));
    await page.waitForLoadState("domcontentloaded");
    await page.evaluate(RECORDER);
    return {
      page,
      pid: child.pid,
      // Resolves with the exit code (or signal name) once the program has exited.
      exited: exited.promise.then(() => exited.code),
      async stop() {
        await browser.close().catch(() => {});
        relay.close();
        await endProcessGroup(child, exited, killOnExit);
      },
    };
  } catch (e) {
    await browser?.close().catch(() => {});
    relay?.close();
    await endProcessGroup(child, exited, killOnExit);
    throw e;
  }
}

// Answers every dialog the window would show from a queue held in the page: the shell's file
// pickers and message boxes (asked for over the web channel) and the page's alert, confirm
// and prompt. Strings answer pickers and prompts, true accepts a confirmation, null (or an
// empty queue) cancels; alerts and Ok-only messages are accepted and their texts kept.
// Install it once the page has loaded, again after a reload.
export async function answerWindowDialogs(page) {
  await page.evaluate(() => {
    if (window.__windowDialogs) return;
    const state = { answers: [], alerts: [], shown: [] };
    window.__windowDialogs = state;
    const take = () => {
      const a = state.answers.shift();
      return a === undefined ? null : a;
    };
    window.alert = (message) => {
      state.shown.push({ kind: "alert", message: String(message) });
      state.alerts.push(String(message));
    };
    window.confirm = (message) => {
      state.shown.push({ kind: "confirm", message: String(message) });
      return take() === true;
    };
    window.prompt = (message) => {
      state.shown.push({ kind: "prompt", message: String(message) });
      const a = take();
      return a === null ? null : String(a);
    };
    // The shell's commands travel as web-channel method calls whose first argument is the
    // command; a dialog command is answered here with the shell's reply envelope.
    const transport = window.qt.webChannelTransport;
    const send = transport.send.bind(transport);
    const kInvokeMethod = 6;
    const kResponse = 10;
    transport.send = (data) => {
      const message = JSON.parse(data);
      const [command, payload] = message.type === kInvokeMethod && Array.isArray(message.args) ? message.args : [];
      if (typeof command !== "string" || !command.startsWith("plugin:dialog|")) return send(data);
      const kind = command.slice("plugin:dialog|".length);
      const options = JSON.parse(payload);
      state.shown.push({ kind, message: options.message ?? options.title ?? "" });
      let value;
      if (kind === "message" && options.buttons !== "OkCancel") {
        state.alerts.push(options.message);
        value = true;
      } else {
        const a = take();
        value = kind === "message" ? a === true : a;
      }
      const reply = JSON.stringify({ type: kResponse, id: message.id, data: JSON.stringify({ ok: true, value }) });
      setTimeout(() => transport.onmessage({ data: reply }));
    };
  });
  return {
    next: (...answers) => page.evaluate((a) => window.__windowDialogs.answers.push(...a), answers),
    alerts: () => page.evaluate(() => [...window.__windowDialogs.alerts]),
    // Every dialog asked for so far, as { kind, message }: open, save, message, alert,
    // confirm or prompt, with the message or the picker's title.
    shown: () => page.evaluate(() => [...window.__windowDialogs.shown]),
    // Resolves with the alerts once at least `count` have been shown.
    alertCount: async (count, ms = 120000) => {
      await page.waitForFunction((n) => window.__windowDialogs.alerts.length >= n, count, { timeout: ms });
      return page.evaluate(() => [...window.__windowDialogs.alerts]);
    },
  };
}
