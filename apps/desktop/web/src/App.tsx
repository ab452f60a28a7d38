// The application's frame for an unlocked account: the sidebar with the logo and the main
// area. The navigation and its screens come later; for now the main area says that the
// device is unlocked and offers to lock it.
import { Lock, ShieldCheck } from "lucide-react";
import { callCore } from "./core/callCore";
import { inDesktopShell, pageBuild } from "./core/env";
import { Mark, Wordmark } from "./ui/Logo";
import { runWithToast } from "./ui/toast";

export function App({ onChange }: { onChange?: () => void }) {
  const { busy, run } = runWithToast();
  const lock = async () => {
    if ((await run(() => callCore("lock"))) !== undefined) onChange?.();
  };
  return (
    <div className="app">
      <aside className="sidebar">
        <div className="brand">
          <Wordmark />
          <Mark />
        </div>
        <div className="sidebar-foot">
          <span>{inDesktopShell ? "Desktop" : "Dev bridge"}</span>
          <span className="mono">build {pageBuild}</span>
        </div>
      </aside>
      <main className="main">
        <div className="page">
          <div className="page-head">
            <div>
              <h1>Vozero</h1>
              <div className="sub">End-to-end encrypted messages, files and calls.</div>
            </div>
          </div>
          <div className="card pad">
            <div className="row between">
              <div className="row">
                <ShieldCheck size={18} />
                <span id="core-status">This device is unlocked.</span>
              </div>
              <button className="btn sm" disabled={busy} onClick={lock}>
                <Lock size={14} /> Lock now
              </button>
            </div>
          </div>
        </div>
      </main>
    </div>
  );
}
