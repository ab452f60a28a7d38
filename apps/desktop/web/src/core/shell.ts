// The desktop shell's IPC: one bridge object reached through the web channel whose script
// the shell serves from the page's own origin. Every call answers with an envelope that
// becomes a resolved or rejected promise here.
import { shellTransport } from "./env";

interface Signal {
  connect(handler: (...args: never[]) => void): void;
  disconnect(handler: (...args: never[]) => void): void;
}

interface BridgeObject {
  invoke(command: string, payload: string): Promise<string>;
  screenProtectSupported: boolean;
  nativeDrop: Signal;
}

type Envelope = { ok: true; value: unknown } | { ok: false; error: string };

let bridge: Promise<BridgeObject> | null = null;

function loadScript(src: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const el = document.createElement("script");
    el.src = src;
    el.onload = () => resolve();
    el.onerror = () => reject(new Error(`cannot load ${src}`));
    document.head.appendChild(el);
  });
}

export function shellBridge(): Promise<BridgeObject> {
  if (!bridge) {
    bridge = loadScript("/qwebchannel.js").then(
      () =>
        new Promise<BridgeObject>((resolve) => {
          const QWebChannel = (globalThis as unknown as { QWebChannel: new (t: unknown, cb: (c: { objects: { vova: BridgeObject } }) => void) => unknown }).QWebChannel;
          new QWebChannel(shellTransport(), (channel) => resolve(channel.objects.vova));
        }),
    );
  }
  return bridge;
}

// Calls a shell command with a JSON argument object; resolves with its value or rejects
// with its error text.
export async function invokeShell(command: string, args: unknown): Promise<unknown> {
  const b = await shellBridge();
  const reply: Envelope = JSON.parse(await b.invoke(command, JSON.stringify(args)));
  if (reply.ok) return reply.value;
  throw reply.error;
}
