// The Settings screen: the account, the default level, recovery and backup, the theme, the
// latest security events, the cryptography in use, locking and the page's build.
import { Activity, Cpu, KeyRound, LifeBuoy, Lock, Palette, ShieldCheck, type LucideIcon } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import type { Account } from "../../app/account";
import { callCore } from "../../core/callCore";
import { pageBuild } from "../../core/env";
import { formatWhen } from "../../core/format";
import { askConfirm } from "../../core/native";
import { LevelSelector } from "../../policy/LevelSelector";
import { LevelTable } from "../../policy/levels";
import { runWithToast } from "../../ui/toast";
import { NewRecoveryKeyDialog } from "./NewRecoveryKeyDialog";
import { chooseTheme, storedTheme, type ThemeChoice } from "./theme";

interface CryptoDetails {
  default_level: string;
  suite: string;
  components: string[];
  device_levels?: string[];
  envelope_version: number;
  fips_note: string;
}

interface SecurityEvent {
  at: number;
  detail: string;
}

const THEMES: { value: ThemeChoice; label: string }[] = [
  { value: "system", label: "System" },
  { value: "light", label: "Light" },
  { value: "dark", label: "Dark" },
];

export const SHOWN_EVENTS = 8;

const capitalised = (id: string) => id.charAt(0).toUpperCase() + id.slice(1);

function Card({ Icon, title, children }: { Icon: LucideIcon; title: string; children: ReactNode }) {
  return (
    <div className="card pad">
      <h2 className="row">
        <Icon size={16} /> {title}
      </h2>
      {children}
    </div>
  );
}

export function SettingsView({ account, onChange }: { account: Account; onChange: () => void }) {
  const [theme, setTheme] = useState<string>(storedTheme);
  const [events, setEvents] = useState<SecurityEvent[]>([]);
  const [details, setDetails] = useState<CryptoDetails | null>(null);
  const [detailsShown, setDetailsShown] = useState(false);
  const [newKey, setNewKey] = useState<string | null>(null);
  const { busy, run } = runWithToast();

  useEffect(() => {
    let shown = true;
    callCore<SecurityEvent[]>("security_events").then((list) => shown && Array.isArray(list) && setEvents(list), () => {});
    callCore<CryptoDetails>("crypto_details").then((d) => shown && setDetails(d), () => {});
    return () => {
      shown = false;
    };
  }, []);

  const setDefaultLevel = async (level: string) => {
    const done = await run(() => callCore("set_default_level", { level }), `Default set to ${capitalised(level)}`);
    if (done) callCore<CryptoDetails>("crypto_details").then(setDetails, () => {});
  };

  const rotateRecovery = async () => {
    if (!(await askConfirm("Create a new recovery key? Your old one will stop working."))) return;
    const reply = await run(() => callCore<{ recovery_code: string }>("rotate_recovery"));
    if (reply) setNewKey(reply.recovery_code);
  };

  // A failed acknowledgement keeps the dialog, and with it the only copy of the key, open.
  const keySaved = () =>
    callCore("ack_recovery").then(
      () => {
        setNewKey(null);
        onChange();
      },
      () => {},
    );

  const backup = () => run(() => callCore("backup_create"), "Encrypted backup saved to your Cloud Vault");

  const pickTheme = (value: ThemeChoice) => {
    setTheme(value);
    chooseTheme(value);
  };

  // Locking is not run through a toast: a failure leaves the screen as it was.
  const lock = () => callCore("lock").then(onChange, () => {});

  const defaultDetail = details ? (LevelTable.find((l) => l.id === details.default_level)?.detail ?? "") : "";

  return (
    <div className="page">
      <div className="page-head">
        <h1>Settings</h1>
      </div>
      <div className="stack">
        <Card Icon={ShieldCheck} title=" Account">
          <dl className="kv">
            <dt>Signed in as</dt>
            <dd>{account.username}</dd>
            <dt>This device</dt>
            <dd>{account.device_name}</dd>
            <dt>Identity fingerprint</dt>
            <dd className="mono">{account.fingerprint}</dd>
            <dt>Server</dt>
            <dd className="mono">{account.server}</dd>
          </dl>
        </Card>
        <Card Icon={ShieldCheck} title=" Default encryption strength">
          <p className="muted" style={{ marginTop: 0 }}>
            Used for new messages, files and vault items. You can change it for any single message. Every level is post-quantum; a level is never lowered without telling you.
          </p>
          {details && (
            <>
              <LevelSelector value={details.default_level} onChange={setDefaultLevel} />
              <p className="faint" style={{ marginBottom: 0 }}>
                {defaultDetail}
              </p>
            </>
          )}
        </Card>
        <Card Icon={LifeBuoy} title=" Recovery & backup">
          <p className="muted" style={{ marginTop: 0 }}>
            Your recovery key is the only way back in if you lose every device. Vozero can't reset it.
          </p>
          <div className="row">
            <button className="btn" disabled={busy || account.manager !== true} onClick={rotateRecovery}>
              <KeyRound size={15} /> Create new recovery key
            </button>
            <button className="btn" disabled={busy} onClick={backup}>
              Back up contacts & messages
            </button>
          </div>
        </Card>
        <Card Icon={Palette} title=" Appearance">
          <div className="seg">
            {THEMES.map((t) => (
              <button key={t.value} className={theme === t.value ? "on" : undefined} onClick={() => pickTheme(t.value)}>
                {t.label}
              </button>
            ))}
          </div>
        </Card>
        <Card Icon={Activity} title=" Security activity">
          {events.length === 0 ? (
            <p className="muted" style={{ margin: 0 }}>
              Nothing to report.
            </p>
          ) : (
            events.slice(0, SHOWN_EVENTS).map((e, i) => (
              <div key={i} className="row between" style={{ padding: "6px 0", borderBottom: "1px solid var(--border)" }}>
                <span>{e.detail}</span>
                <span className="faint">{formatWhen(e.at)}</span>
              </div>
            ))
          )}
        </Card>
        <div className="card pad">
          <div className="row between">
            <h2 className="row" style={{ margin: 0 }}>
              <Cpu size={16} /> Advanced: cryptography
            </h2>
            <button className="btn sm" onClick={() => setDetailsShown((s) => !s)}>
              {detailsShown ? "Hide" : "Show"}
            </button>
          </div>
          {detailsShown && details && (
            <dl className="kv" style={{ marginTop: 14 }}>
              <dt>Default suite</dt>
              <dd className="mono">{details.suite}</dd>
              <dt>Components</dt>
              <dd className="mono">{(details.components ?? []).join(" · ")}</dd>
              <dt>This device supports</dt>
              <dd>{(details.device_levels ?? []).join(", ")}</dd>
              <dt>Envelope format</dt>
              <dd className="mono">.vozero v{details.envelope_version}</dd>
              <dt>Device key fingerprint</dt>
              <dd className="mono">{account.device_fingerprint}</dd>
              <dt>Manager device</dt>
              <dd>{account.manager ? "Yes — holds the account identity key" : "No"}</dd>
              <dt>Validation status</dt>
              <dd className="muted">{details.fips_note}</dd>
            </dl>
          )}
        </div>
        <div className="row">
          <button className="btn" onClick={lock}>
            <Lock size={15} /> Lock now
          </button>
        </div>
        <div className="mono muted" style={{ fontSize: 12 }} title="App build. All devices in a call must be on the same build.">
          Build {pageBuild}
        </div>
      </div>
      {newKey !== null && <NewRecoveryKeyDialog recoveryKey={newKey} onSaved={keySaved} />}
    </div>
  );
}
