// The first screen of the shell: a greeting, the recovery-key and security banners, four
// action tiles, a drop area that leads to Send, and this account's devices and storage.
import { FileLock2, HardDrive, Laptop, Lock, MessageCircle, Send, ShieldCheck, TriangleAlert } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import type { Account } from "../../app/account";
import type { Nav } from "../../app/routes";
import { callCore } from "../../core/callCore";
import { onNativeDrop } from "../../core/native";
import { activeDevices, greeting, plural, securityNotice, storageFill, storageLine, type SecurityEvent, type StorageUsage } from "./homeSummary";

// Each reply fills its part of the screen when it arrives; a failure leaves that part as
// it started, and nothing arrives once the screen is gone.
function useReply<T>(cmd: string, start: T): T {
  const [value, setValue] = useState<T>(start);
  useEffect(() => {
    let shown = true;
    callCore<T>(cmd).then((v) => shown && setValue(v), () => {});
    return () => {
      shown = false;
    };
  }, [cmd]);
  return value;
}

// Dropped files reach the page only through the window's native drop events, wherever on
// the window they land.
function useNativeDrop(handler: (paths: string[]) => void) {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    let stop: (() => void) | null = null;
    let shown = true;
    onNativeDrop((paths) => shown && latest.current(paths)).then((unsubscribe) => {
      if (shown) stop = unsubscribe;
      else unsubscribe();
    });
    return () => {
      shown = false;
      stop?.();
    };
  }, []);
}

function Tile({ icon, title, line, onClick }: { icon: ReactNode; title: string; line: string; onClick: () => void }) {
  return (
    <button className="action" onClick={onClick}>
      <div className="ico">{icon}</div>
      <div>
        <b>{title}</b>
        <span>{line}</span>
      </div>
    </button>
  );
}

export function HomeView({ account, nav }: { account: Account; nav: Nav }) {
  const storage = useReply<StorageUsage | null>("storage_usage", null);
  const devices = useReply<{ status?: string }[]>("devices", []);
  const events = useReply<SecurityEvent[]>("security_events", []);
  const [over, setOver] = useState(false);
  useNativeDrop((paths) => {
    setOver(false);
    if (paths.length > 0) nav("send", { files: paths });
  });
  const notice = Array.isArray(events) ? securityNotice(events) : undefined;
  const active = Array.isArray(devices) ? activeDevices(devices) : 0;
  return (
    <div className="page">
      <div className="page-head">
        <div>
          <h1>{greeting(new Date().getHours())}</h1>
          <div className="sub">Everything you send and store is post-quantum encrypted on this device first.</div>
        </div>
        <span className="pill ok">
          <ShieldCheck size={13} /> Quantum-safe
        </span>
      </div>
      {!account.recovery_acknowledged && (
        <div className="banner warn">
          <TriangleAlert size={18} />
          <div>
            <b>Save your recovery key</b>
            Without it, Vozero can't help you get back in if you lose this device.{" "}
            <a
              href="#settings"
              onClick={(e) => {
                e.preventDefault();
                nav("settings");
              }}
            >
              Review in Settings
            </a>
          </div>
        </div>
      )}
      {notice && (
        <div className="banner bad">
          <TriangleAlert size={18} />
          <div>
            <b>Security notice</b>
            {notice.detail}
          </div>
        </div>
      )}
      <div className="grid4">
        <Tile icon={<Send size={18} />} title="Send Securely" line="Files of any size, to anyone on Vozero" onClick={() => nav("send")} />
        <Tile icon={<FileLock2 size={18} />} title="Encrypt File" line="Create an .vozero package" onClick={() => nav("vault", { tab: "encrypt" })} />
        <Tile icon={<Lock size={18} />} title="Open Vault" line="Your encrypted storage" onClick={() => nav("vault")} />
        <Tile icon={<MessageCircle size={18} />} title="Message Someone" line="Post-quantum encrypted chat" onClick={() => nav("messages", { compose: true })} />
      </div>
      <div
        className={over ? "drop over" : "drop"}
        style={{ marginTop: 14 }}
        onDragOver={(e) => {
          e.preventDefault();
          setOver(true);
        }}
        onDragLeave={() => setOver(false)}
        onDrop={(e) => {
          e.preventDefault();
          setOver(false);
        }}
      >
        Drop a file here to send it securely
      </div>
      <div className="grid2" style={{ marginTop: 14 }}>
        <div className="card pad">
          <h2 className="row">
            <Laptop size={16} /> Your devices
          </h2>
          <div className="muted" id="home-devices">
            {active} active {plural(active, "device")} · this one is <b>{account.device_name}</b>
            {account.manager && " (can manage devices)"}
          </div>
          <div className="row" style={{ marginTop: 12 }}>
            <button className="btn sm" onClick={() => nav("devices")}>
              Manage devices
            </button>
          </div>
        </div>
        <div className="card pad">
          <h2 className="row">
            <HardDrive size={16} /> Vozero Cloud Vault
          </h2>
          {storage ? (
            <>
              <div className="muted">{storageLine(storage)}</div>
              <div className="bar" style={{ marginTop: 10 }}>
                <div style={{ width: `${storageFill(storage)}%` }} />
              </div>
            </>
          ) : (
            <div className="muted">Offline</div>
          )}
        </div>
      </div>
    </div>
  );
}
