// Where the page runs, decided once at load: inside the desktop shell, in a browser with a
// development bridge token, or neither.

const TOKEN_KEY = "vova-devbridge";

// Reads "devbridge=" followed by token characters from a URL fragment; text around the
// run is ignored, and a character outside the set ends the token.
export function tokenFromFragment(fragment: string): string | null {
  const m = /devbridge=([A-Za-z0-9_-]+)/.exec(fragment);
  return m ? m[1] : null;
}

// Stores a token found in the current fragment, then returns the stored one. Storage that
// cannot be used counts as no token.
export function devBridgeToken(): string | null {
  try {
    const fromUrl = tokenFromFragment(window.location.hash);
    if (fromUrl) window.sessionStorage.setItem(TOKEN_KEY, fromUrl);
    return window.sessionStorage.getItem(TOKEN_KEY);
  } catch {
    return null;
  }
}

interface QtGlobal {
  webChannelTransport?: unknown;
}

export function shellTransport(): unknown {
  const qt = (globalThis as { qt?: QtGlobal }).qt;
  return qt?.webChannelTransport ?? null;
}

export const inDesktopShell: boolean = shellTransport() !== null;
export const hasDevBridge: boolean = !inDesktopShell && devBridgeToken() !== null;
export const canReachCore: boolean = inDesktopShell || hasDevBridge;
export const pageBuild: string = __PAGE_BUILD__;
export const serverOrigin: string = __SERVER_ORIGIN__;
