// The frame of an unlocked account: the sidebar with one button per route and the main
// area with the current route's screen. It keeps the unread count from every `sync` the
// page runs and polls `sync` itself every 8 seconds.
import { useCallback, useEffect, useRef, useState } from "react";
import { CallController } from "../calls/CallController";
import { callCore } from "../core/callCore";
import { hasDevBridge } from "../core/env";
import { Mark, Wordmark } from "../ui/Logo";
import type { Account } from "./account";
import { ROUTES, RouteScreen, type NavValue, type UiRoute } from "./routes";
import { addUnread, onSyncStored, syncNow } from "./unread";

export const SYNC_POLL_MS = 8000;

export function AppShell({ account, onChange }: { account: Account; onChange: () => void }) {
  const [route, setRoute] = useState<UiRoute>("home");
  const [initial, setInitial] = useState<NavValue | undefined>(undefined);
  const [unread, setUnread] = useState(0);
  // A sync reply that lands right after a navigation must see the new route.
  const routeRef = useRef<UiRoute>("home");

  const nav = useCallback((to: UiRoute, value?: NavValue) => {
    routeRef.current = to;
    setInitial(value);
    setRoute(to);
    if (to === "messages") setUnread(0);
  }, []);

  useEffect(() => {
    const stop = onSyncStored((stored) => {
      const shown = routeRef.current;
      setUnread((count) => addUnread(count, shown, stored));
    });
    // Failures are silent: the core may be busy, offline or not know the command yet.
    const poll = () => void syncNow(callCore).catch(() => {});
    poll();
    const timer = setInterval(poll, SYNC_POLL_MS);
    return () => {
      stop();
      clearInterval(timer);
    };
  }, []);

  return (
    <CallController>
      <div className="app">
        <aside className="sidebar">
          <div className="brand">
            <Wordmark height={28} />
            <Mark height={30} glow={unread > 0} />
            <span className="brand-sub">post-quantum</span>
          </div>
          {ROUTES.map(({ key, label, Icon }) => (
            <button key={key} className={key === route ? "nav active" : "nav"} aria-current={key === route} onClick={() => nav(key)}>
              <Icon size={17} />
              <span>{label}</span>
              {key === "messages" && unread > 0 && <span className="pill ok badge">{unread}</span>}
            </button>
          ))}
          <div className="sidebar-foot">
            <span className="ellipsis">{account.username}</span>
            <span className="ellipsis">{account.device_name}</span>
            {hasDevBridge && <span className="pill warn">Development bridge</span>}
          </div>
        </aside>
        <main className="main">
          <RouteScreen key={route} route={route} account={account} nav={nav} initial={initial} onChange={onChange} />
        </main>
      </div>
    </CallController>
  );
}
