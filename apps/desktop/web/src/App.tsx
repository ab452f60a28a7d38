// The application's frame: the sidebar with the logo and the main area. The screens come
// later; for now the main area shows what the core reports about this device.
import { useEffect, useState } from "react";
import { KeyRound, ShieldCheck } from "lucide-react";
import { callCore, errorText } from "./core/callCore";
import { canReachCore, inDesktopShell, pageBuild } from "./core/env";
import { EmptyState } from "./ui/EmptyState";
import { Mark, Wordmark } from "./ui/Logo";

interface Status {
  profile_exists: boolean;
  unlocked: boolean;
}

function TrustedDeviceNotice() {
  return (
    <div className="onboard">
      <div className="card">
        <EmptyState
          icon={<KeyRound size={20} />}
          title="Open Vozero on a trusted device"
          line="The web version cannot hold private keys yet. Use the Vozero desktop or mobile app."
        />
      </div>
    </div>
  );
}

function statusLine(status: Status | null, error: string | null): string {
  if (error) return error;
  if (!status) return "Asking the core…";
  if (status.unlocked) return "This device is unlocked.";
  return status.profile_exists ? "This device is locked." : "No account on this device yet.";
}

export function App() {
  const [status, setStatus] = useState<Status | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    if (!canReachCore) return;
    callCore<Status>("status").then(setStatus, (e) => setError(errorText(e)));
  }, []);
  if (!canReachCore) return <TrustedDeviceNotice />;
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
            <div className="row">
              <ShieldCheck size={18} />
              <span id="core-status">{statusLine(status, error)}</span>
            </div>
          </div>
        </div>
      </main>
    </div>
  );
}
