// File pickers, dropped files, message dialogs and screen protection: native inside the
// shell, prompts or nothing in a browser.
import { inDesktopShell } from "./env";
import { invokeShell, shellBridge } from "./shell";

const PROMPT_SUFFIX = " (dev bridge: enter an absolute path)";

function promptPath(title: string, initial: string): string | null {
  const answer = window.prompt(title + PROMPT_SUFFIX, initial);
  return answer ? answer : null;
}

export async function pickFile(title = "Choose a file"): Promise<string | null> {
  if (!inDesktopShell) return promptPath(title, "");
  const r = await invokeShell("plugin:dialog|open", { title, multiple: false, directory: false });
  return typeof r === "string" ? r : null;
}

export async function pickSavePath(defaultName: string, title = "Save as"): Promise<string | null> {
  if (!inDesktopShell) return promptPath(title, "/tmp/" + defaultName);
  const r = await invokeShell("plugin:dialog|save", { title, defaultPath: defaultName });
  return typeof r === "string" ? r : null;
}

type DropHandler = (paths: string[]) => void;

// Calls `handler` with the absolute paths of every drop on the window; the returned
// function ends the subscription.
export function onNativeDrop(handler: DropHandler): Promise<() => void> {
  if (!inDesktopShell) return Promise.resolve(() => {});
  const listener = (kind: string, paths: string[]) => {
    if (kind === "drop") handler(paths);
  };
  return shellBridge().then((b) => {
    b.nativeDrop.connect(listener as never);
    return () => b.nativeDrop.disconnect(listener as never);
  });
}

export function setScreenProtection(on: boolean): void {
  if (!inDesktopShell) return;
  invokeShell("screen_protect", { on }).catch(() => {});
}

// Whether the window can keep its content out of screen captures on this system.
export async function screenProtectSupported(): Promise<boolean> {
  if (!inDesktopShell) return false;
  return (await shellBridge()).screenProtectSupported;
}

export async function showAlert(message: string, title = "Vozero"): Promise<void> {
  if (!inDesktopShell) return window.alert(message);
  await invokeShell("plugin:dialog|message", { message, title, buttons: "Ok" });
}

// True only when the user picks OK.
export async function askConfirm(message: string, title = "Vozero"): Promise<boolean> {
  if (!inDesktopShell) return window.confirm(message);
  return (await invokeShell("plugin:dialog|message", { message, title, buttons: "OkCancel" })) === true;
}
