import { useEffect, useState } from "react";
import { checkForUpdate, countProgress, downloadAndInstall, NO_PROGRESS, restartApp } from "../core/updater";
import { Wordmark } from "../ui/Logo";
import { UpdateBar } from "./UpdateBar";

type Phase = "idle" | "updating" | "manual";

// Checks once for an update and installs it while covering the window; any failure falls
// back to the notice.
export function UpdateOverlay() {
  const [phase, setPhase] = useState<Phase>("idle");
  const [percent, setPercent] = useState(0);
  useEffect(() => {
    let count = NO_PROGRESS;
    (async () => {
      const update = await checkForUpdate();
      if (!update) return;
      setPhase("updating");
      await downloadAndInstall(update, (message) => {
        count = countProgress(count, message);
        setPercent(count.percent);
      });
      await restartApp();
    })().catch(() => setPhase("manual"));
  }, []);
  if (phase === "manual") return <UpdateBar />;
  if (phase === "idle") return null;
  return (
    <div className="update-overlay">
      <div className="card">
        <Wordmark height={28} />
        <h2 style={{ marginTop: 16 }}>Updating Vozero…</h2>
        <div className="sub">
          Installing the latest version{percent !== 0 ? ` (${percent}%)` : ""}. The app will restart automatically.
        </div>
        <div className="update-progress">
          <div style={{ width: `${percent}%` }} />
        </div>
      </div>
    </div>
  );
}
