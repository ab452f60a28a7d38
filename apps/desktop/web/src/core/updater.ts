// The shell's updater as the page sees it: check, download and install with progress
// messages, restart. Outside the shell every call fails, which the overlay treats like any
// other updater failure.
import { inDesktopShell } from "./env";
import { invokeShell, shellBridge } from "./shell";

export interface UpdateProgress {
  event: "Started" | "Progress" | "Finished";
  data?: { contentLength?: number; chunkLength?: number };
}

export interface ProgressCount {
  total: number;
  received: number;
  percent: number;
}

export const NO_PROGRESS: ProgressCount = { total: 0, received: 0, percent: 0 };

// Folds one progress message into the running count. Without a total the percentage stays
// where it was until the download finishes.
export function countProgress(count: ProgressCount, message: UpdateProgress): ProgressCount {
  switch (message.event) {
    case "Started":
      return { ...count, total: message.data?.contentLength ?? 0 };
    case "Progress": {
      const received = count.received + (message.data?.chunkLength ?? 0);
      const percent = count.total !== 0 ? Math.min(100, Math.round((received * 100) / count.total)) : count.percent;
      return { ...count, received, percent };
    }
    case "Finished":
      return { ...count, percent: 100 };
  }
}

function outsideShell(): Promise<never> {
  return Promise.reject(new Error("the updater runs only in the desktop shell"));
}

// Resolves with the update's description, or null when the installed version is current.
export function checkForUpdate(): Promise<unknown> {
  if (!inDesktopShell) return outsideShell();
  return invokeShell("plugin:updater|check", {});
}

// The shell sends each progress message as JSON text on the bridge's `updateProgress`
// signal while the download runs.
export async function downloadAndInstall(update: unknown, onProgress: (message: UpdateProgress) => void): Promise<void> {
  if (!inDesktopShell) return outsideShell();
  const bridge = (await shellBridge()) as unknown as { updateProgress?: { connect(f: (text: string) => void): void; disconnect(f: (text: string) => void): void } };
  const handler = (text: string) => {
    try {
      onProgress(JSON.parse(text) as UpdateProgress);
    } catch {
      // A message that is no JSON carries no count.
    }
  };
  bridge.updateProgress?.connect(handler);
  try {
    await invokeShell("plugin:updater|download_and_install", { update });
  } finally {
    bridge.updateProgress?.disconnect(handler);
  }
}

export function restartApp(): Promise<unknown> {
  if (!inDesktopShell) return outsideShell();
  return invokeShell("plugin:process|restart", {});
}

// The build named by the server's version file when it differs from this page's build.
export function newerBuild(body: unknown, pageBuild: string): string | null {
  if (body === null || typeof body !== "object") return null;
  const build = (body as { build?: unknown }).build;
  return typeof build === "string" && build !== "" && build !== pageBuild ? build : null;
}
