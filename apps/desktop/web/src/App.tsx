// The frame drawn while the core's status is awaited: the sidebar's brand and a heading.
// index.html carries the same markup for the first paint, so the window does not jump when
// the page mounts; the screen chosen by the status then replaces it.
import { Mark, Wordmark } from "./ui/Logo";

export function App() {
  return (
    <div className="app">
      <aside className="sidebar">
        <div className="brand">
          <Wordmark />
          <Mark />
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
        </div>
      </main>
    </div>
  );
}
