// What the browser tests share: the built page on a local HTTP server, dev bridges with a
// profile folder each, headless Chromium, and a tally of named checks.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, existsSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join } from "node:path";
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
  const res = await fetch(`http://127.0.0.1:${fragment.get("bridge")}/rpc/${cmd}`, {
    method: "POST",
    headers: { "content-type": "application/json", authorization: `Bearer ${fragment.get("devbridge")}` },
    body: JSON.stringify(args),
  });
  const body = await res.json();
  if (!res.ok) throw new Error(`${cmd}: ${body.error}`);
  return body;
}

export function launchChromium() {
  return chromium.launch({
    executablePath: "/usr/lib/chromium/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
}
