import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppRoot } from "./app/AppRoot";
import { inDesktopShell } from "./core/env";
import { onNativeDrop, screenProtectSupported } from "./core/native";
import { invokeShell } from "./core/shell";
import { trackVisualViewport } from "./core/viewport";
import { ToastProvider } from "./ui/toast";
import "./styles.css";

function applyStoredTheme() {
  try {
    const theme = window.localStorage.getItem("vova-theme");
    if (theme === "light" || theme === "dark") document.documentElement.dataset.theme = theme;
  } catch {
    // No storage: follow the system.
  }
}

// The shell's own tests drive the page through this, and it helps in the inspector. It adds
// no power: the channel's transport is a global of the page anyway.
function exposeShellForTests() {
  if (inDesktopShell) Object.assign(window, { vovaShell: { invoke: invokeShell, onNativeDrop, screenProtectSupported } });
}

applyStoredTheme();
exposeShellForTests();
trackVisualViewport();
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <ToastProvider>
      <AppRoot />
    </ToastProvider>
  </StrictMode>,
);
