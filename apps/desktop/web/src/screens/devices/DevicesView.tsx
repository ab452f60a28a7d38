// The Devices screen: every device of the account as the server knows it, removal of
// another device and, on a manager device, the review of pending enrollment requests. It
// polls every 5 seconds while shown.
import { Globe, Laptop, ShieldCheck, ShieldX, Smartphone, SquareTerminal, Tablet, UserCheck } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import type { Account } from "../../app/account";
import { callCore } from "../../core/callCore";
import { formatWhen } from "../../core/format";
import { keyLabel, validUntil, type DeviceRecord, type PendingRequest } from "./deviceRecords";
import { EnrollmentReviewDialog } from "./EnrollmentReviewDialog";
import { RemoveDeviceDialog } from "./RemoveDeviceDialog";

export const DEVICES_POLL_MS = 5000;

const KIND_ICONS = { desktop: Laptop, mobile: Smartphone, tablet: Tablet, cli: SquareTerminal, web: Globe } as const;

function KindIcon({ kind }: { kind: string }) {
  const Icon = KIND_ICONS[kind as keyof typeof KIND_ICONS] ?? Laptop;
  return <Icon size={20} color="var(--text-2)" />;
}

function StatusPill({ status }: { status: string }) {
  if (status === "active")
    return (
      <span className="pill ok">
        <ShieldCheck size={13} /> Active
      </span>
    );
  return (
    <span className="pill bad">
      <ShieldX size={13} /> {status === "revoked" ? "Removed" : status}
    </span>
  );
}

export function DevicesView({ account }: { account: Account }) {
  const manager = account.manager === true;
  const [devices, setDevices] = useState<DeviceRecord[]>([]);
  const [pending, setPending] = useState<PendingRequest[]>([]);
  const [toRemove, setToRemove] = useState<DeviceRecord | null>(null);
  const [reviewed, setReviewed] = useState<PendingRequest | null>(null);
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  // A failed step ends the run quietly; the lists keep what they had.
  const refresh = useCallback(async () => {
    try {
      const list = await callCore<DeviceRecord[]>("devices");
      if (!shown.current) return;
      setDevices(Array.isArray(list) ? list : []);
      if (!manager) return;
      const requests = await callCore<PendingRequest[]>("pending_enrollments");
      if (shown.current) setPending(Array.isArray(requests) ? requests : []);
    } catch {
      // The next run tries again.
    }
  }, [manager]);

  useEffect(() => {
    void refresh();
    const timer = setInterval(() => void refresh(), DEVICES_POLL_MS);
    return () => clearInterval(timer);
  }, [refresh]);

  // A code that a later poll brings shows in the open dialog; a request that left the list
  // keeps showing as it was when Review was pressed.
  const reviewShown = reviewed ? (pending.find((r) => r.id === reviewed.id) ?? reviewed) : null;

  return (
    <div className="page">
      <div className="page-head">
        <div>
          <h1>Devices</h1>
          <div className="sub">Each device has its own keys. Removing a device stops it from receiving anything new.</div>
        </div>
      </div>
      {pending.length > 0 && (
        <div className="card pad" style={{ borderColor: "var(--accent)", marginBottom: 16 }}>
          <h2>Pending requests</h2>
          {pending.map((r) => (
            <div key={r.id} className="row between" style={{ marginTop: 8 }}>
              <div>
                <b>{r.device_name}</b>{" "}
                <span className="faint">
                  ({r.kind}) · requested {formatWhen(r.created_at)}
                </span>
                {r.warning && <div style={{ color: "var(--bad)", fontSize: 12.5 }}>{r.warning}</div>}
              </div>
              <button className="btn primary sm" onClick={() => setReviewed(r)}>
                <UserCheck size={15} /> Review
              </button>
            </div>
          ))}
        </div>
      )}
      <div className="card">
        <div className="list">
          {devices.map((d) => (
            <div key={d.id} className="item" style={d.status === "active" ? undefined : { opacity: 0.6 }}>
              <KindIcon kind={d.kind} />
              <div className="grow">
                <div className="row">
                  <b>{d.name}</b>
                  {d.current && <span className="pill neutral">This device</span>}
                  <StatusPill status={d.status} />
                </div>
                <div className="faint">
                  Enrolled {formatWhen(d.enrolled_at)} · last active {formatWhen(d.last_seen)} · key {keyLabel(d.sig_fp)} · credential valid until {validUntil(d.not_after)}
                </div>
              </div>
              {d.status === "active" && !d.current && manager && (
                <button className="btn danger sm" onClick={() => setToRemove(d)}>
                  Remove
                </button>
              )}
            </div>
          ))}
        </div>
      </div>
      {!manager && (
        <div className="faint" style={{ marginTop: 10 }}>
          This device can't add or remove devices. Use a manager device.
        </div>
      )}
      {toRemove && (
        <RemoveDeviceDialog
          device={toRemove}
          onClose={() => setToRemove(null)}
          onRemoved={() => {
            setToRemove(null);
            void refresh();
          }}
        />
      )}
      {reviewShown && (
        <EnrollmentReviewDialog
          key={reviewShown.id}
          request={reviewShown}
          onClose={() => {
            setReviewed(null);
            void refresh();
          }}
        />
      )}
    </div>
  );
}
