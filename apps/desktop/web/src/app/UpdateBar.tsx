import { useEffect, useState } from "react";
import { pageBuild, serverOrigin } from "../core/env";
import { newerBuild } from "../core/updater";

// The notice that a newer page build is out, read from the server's version file. Any
// failure shows nothing: the notice is a courtesy, not a check.
export function UpdateBar() {
  const [build, setBuild] = useState<string | null>(null);
  const [dismissed, setDismissed] = useState(false);
  useEffect(() => {
    let live = true;
    fetch(`${serverOrigin}/version.json`, { method: "GET", cache: "no-store" })
      .then((res) => res.json())
      .then((body) => {
        if (live) setBuild(newerBuild(body, pageBuild));
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);
  if (!build || dismissed) return null;
  let host = serverOrigin;
  try {
    host = new URL(serverOrigin).hostname;
  } catch {
    // An origin that is no URL is shown as it is.
  }
  return (
    <div className="update-bar">
      <span>
        A newer version of Vozero is available. Update from <b>{host}/download</b> so your calls and messages stay compatible across your devices.
      </span>
      <button className="btn sm" aria-label="Dismiss" onClick={() => setDismissed(true)}>
        Dismiss
      </button>
    </div>
  );
}
