import { useCallback, useEffect, useState } from "react";
import { App } from "../App";
import { callCore, errorText } from "../core/callCore";
import { canReachCore } from "../core/env";
import type { Account } from "./account";
import { AppShell } from "./AppShell";
import { OnboardingFlow } from "../screens/onboarding/OnboardingFlow";
import { chooseRoute, type StatusReply } from "./route";
import { TrustedDeviceNotice } from "./TrustedDeviceNotice";
import { UnlockScreen } from "./UnlockScreen";
import { UpdateOverlay } from "./UpdateOverlay";

// The top of the page: asks the core for its status and shows the screen that fits. A
// failed status call is final for the page's life; the screens below call refresh when
// what they did changes the answer.
export function AppRoot() {
  const [status, setStatus] = useState<StatusReply | null>(null);
  const [error, setError] = useState<string | null>(null);
  const refresh = useCallback(() => {
    callCore<StatusReply>("status").then(setStatus, (e) => setError(errorText(e)));
  }, []);
  useEffect(() => {
    if (canReachCore) refresh();
  }, [refresh]);
  const route = chooseRoute(canReachCore, error, status);
  let screen = null;
  switch (route.screen) {
    case "trusted-device":
      screen = <TrustedDeviceNotice />;
      break;
    case "unreachable":
      screen = (
        <div className="onboard">
          <div className="card">
            <h2>Can't reach the secure core</h2>
            <div className="sub" id="core-error">
              {route.error}
            </div>
          </div>
        </div>
      );
      break;
    case "none":
      screen = <App />;
      break;
    case "onboarding":
      screen = <OnboardingFlow onDone={refresh} pending={route.pending} />;
      break;
    case "unlock":
      screen = <UnlockScreen onDone={refresh} />;
      break;
    case "shell":
      screen = <AppShell account={route.account as Account} onChange={refresh} />;
      break;
  }
  return (
    <>
      <UpdateOverlay />
      {screen}
    </>
  );
}
