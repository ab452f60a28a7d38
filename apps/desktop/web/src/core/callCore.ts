// The page's one road to the native core: the app command `vova` inside the shell, an
// HTTP request to the development bridge in a browser.
import { devBridgePort, devBridgeToken, inDesktopShell } from "./env";
import { invokeShell } from "./shell";

export const NO_CORE_TEXT =
  "The web version cannot hold private keys yet. Use the Vozero desktop or mobile app.";

// The bridge listens on the loopback address, on the port its printed address named.
export function devBridgeUrl(): string {
  return `http://127.0.0.1:${devBridgePort()}/rpc/`;
}

// The outcome of a development bridge reply whose body parsed as JSON.
export function devBridgeOutcome(status: number, body: unknown): { ok: true; value: unknown } | { ok: false; error: unknown } {
  if (status < 200 || status > 299) {
    const error = body !== null && typeof body === "object" ? (body as { error?: unknown }).error : undefined;
    return { ok: false, error: error ?? "Request failed" };
  }
  return { ok: true, value: body };
}

async function callDevBridge(cmd: string, args: object): Promise<unknown> {
  const token = devBridgeToken();
  if (!token) throw new Error(NO_CORE_TEXT);
  const res = await fetch(devBridgeUrl() + cmd, {
    method: "POST",
    headers: { "content-type": "application/json", authorization: `Bearer ${token}` },
    body: JSON.stringify(args),
  });
  const body: unknown = await res.json();
  const outcome = devBridgeOutcome(res.status, body);
  if (outcome.ok) return outcome.value;
  throw new Error(String(outcome.error));
}

export function callCore<T = unknown>(cmd: string, args: object = {}): Promise<T> {
  if (inDesktopShell) return invokeShell("vova", { cmd, args }) as Promise<T>;
  return callDevBridge(cmd, args) as Promise<T>;
}

// The text of a failure, whether it came as an Error or as a plain value.
export function errorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (e !== null && typeof e === "object" && "message" in e) return String((e as { message: unknown }).message);
  return String(e);
}
