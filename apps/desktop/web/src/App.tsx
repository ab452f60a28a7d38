// The frame drawn while the core's status is awaited: the logo in the middle of the page's
// background. index.html carries the same markup for the first paint, and neither draws the
// layout of a screen the status may not lead to (no sidebar before onboarding or unlock).
import { Wordmark } from "./ui/Logo";

export function App() {
  return (
    <div style={{ height: "100%", display: "grid", placeItems: "center" }}>
      <Wordmark height={32} />
    </div>
  );
}
