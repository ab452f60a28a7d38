// Where the page runs, decided once at load: inside the desktop shell, in a browser with a
// development bridge token, or neither.

const TOKEN_KEY = "vova-devbridge";
const BRIDGE_PORT_KEY = "vova-devbridge-port";
const SERVER_KEY = "vova-server-origin";
export const DEFAULT_BRIDGE_PORT = 1430;

// Reads "devbridge=" followed by token characters from a URL fragment; text around the
// run is ignored, and a character outside the set ends the token.
export function tokenFromFragment(fragment: string): string | null {
  const m = /devbridge=([A-Za-z0-9_-]+)/.exec(fragment);
  return m ? m[1] : null;
}

// The server origins the core accepts: an https origin, or plain http on the loopback
// address (a server on this machine).
export function isServerOrigin(text: string): boolean {
  return /^https:\/\/[A-Za-z0-9.-]+(:[0-9]{1,5})?$/.test(text) || /^http:\/\/127\.0\.0\.1:[0-9]{1,5}$/.test(text);
}

// What the bridge's printed address carries beside its token: the bridge's port
// ("bridge=") and the server origin it was started with ("server=", URL-encoded).
export function bridgeSettingsFromFragment(fragment: string): { port: number; server: string | null } {
  const params = new URLSearchParams(fragment.replace(/^#/, ""));
  const portText = params.get("bridge") ?? "";
  const port = /^[0-9]{1,5}$/.test(portText) && Number(portText) > 0 && Number(portText) < 65536 ? Number(portText) : DEFAULT_BRIDGE_PORT;
  const server = params.get("server");
  return { port, server: server !== null && isServerOrigin(server) ? server : null };
}

// Stores a token found in the current fragment, with the bridge settings printed beside it,
// then returns the stored token. Storage that cannot be used counts as no token.
export function devBridgeToken(): string | null {
  try {
    const fragment = window.location.hash;
    const fromUrl = tokenFromFragment(fragment);
    if (fromUrl) {
      const { port, server } = bridgeSettingsFromFragment(fragment);
      window.sessionStorage.setItem(TOKEN_KEY, fromUrl);
      window.sessionStorage.setItem(BRIDGE_PORT_KEY, String(port));
      if (server) window.sessionStorage.setItem(SERVER_KEY, server);
      else window.sessionStorage.removeItem(SERVER_KEY);
    }
    return window.sessionStorage.getItem(TOKEN_KEY);
  } catch {
    return null;
  }
}

function stored(key: string): string | null {
  try {
    return window.sessionStorage.getItem(key);
  } catch {
    return null;
  }
}

// The port of the bridge whose token is stored; 1430 unless its address named another.
export function devBridgePort(): number {
  const port = Number(stored(BRIDGE_PORT_KEY));
  return Number.isInteger(port) && port > 0 && port < 65536 ? port : DEFAULT_BRIDGE_PORT;
}

interface QtGlobal {
  webChannelTransport?: unknown;
}

export function shellTransport(): unknown {
  const qt = (globalThis as { qt?: QtGlobal }).qt;
  return qt?.webChannelTransport ?? null;
}

// The server origin this run uses: the shell writes its setting into the document, the
// bridge into its address; without either, the origin built into the page.
export function runServerOrigin(builtIn: string): string {
  const fromShell = document.querySelector<HTMLMetaElement>('meta[name="vova-server-origin"]')?.content ?? "";
  if (isServerOrigin(fromShell)) return fromShell;
  const fromBridge = stored(SERVER_KEY) ?? "";
  if (!shellTransport() && isServerOrigin(fromBridge)) return fromBridge;
  return builtIn;
}

export const inDesktopShell: boolean = shellTransport() !== null;
export const hasDevBridge: boolean = !inDesktopShell && devBridgeToken() !== null;
export const canReachCore: boolean = inDesktopShell || hasDevBridge;
export const pageBuild: string = __PAGE_BUILD__;
export const serverOrigin: string = runServerOrigin(__SERVER_ORIGIN__);
