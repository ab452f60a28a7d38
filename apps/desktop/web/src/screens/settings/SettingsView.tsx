// The Settings screen: the account, the default level, recovery and backup, the theme, the
// latest security events, the cryptography in use, locking and the page's build.
import { Lock } from "lucide-react";
import type { Account } from "../../app/account";
import { callCore } from "../../core/callCore";
import { pageBuild } from "../../core/env";

export function SettingsView({ onChange }: { account: Account; onChange: () => void }) {
  // Locking is not run through a toast: a failure leaves the screen as it was.
  const lock = () => callCore("lock").then(onChange, () => {});
  return (
    <div className="page">
      <div className="page-head">
        <h1>Settings</h1>
      </div>
      <div className="stack">
        <div className="row">
          <button className="btn" onClick={lock}>
            <Lock size={15} /> Lock now
          </button>
        </div>
        <div className="mono muted" style={{ fontSize: 12 }} title="App build. All devices in a call must be on the same build.">
          Build {pageBuild}
        </div>
      </div>
    </div>
  );
}
