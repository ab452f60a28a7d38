import { Cloud, FileLock, Lock } from "lucide-react";
import { useState, type ReactNode } from "react";
import { CloudVaultTab } from "./CloudVaultTab";
import { EncryptFileTab } from "./EncryptFileTab";
import { LocalVaultTab } from "./LocalVaultTab";

type Tab = "local" | "cloud" | "encrypt";

const TABS: { key: Tab; label: string; icon: ReactNode }[] = [
  { key: "local", label: "On this device", icon: <Lock size={14} /> },
  { key: "cloud", label: "Cloud Vault", icon: <Cloud size={14} /> },
  { key: "encrypt", label: "Encrypt a file", icon: <FileLock size={14} /> },
];

function startTab(initial: Record<string, unknown> | undefined): Tab {
  const t = initial?.tab;
  return t === "cloud" || t === "encrypt" ? t : "local";
}

// Only the open tab is mounted, so each tab loads afresh when it is chosen.
export function VaultView({ initial }: { initial?: Record<string, unknown> }) {
  const [tab, setTab] = useState<Tab>(() => startTab(initial));
  return (
    <div className="page">
      <div className="page-head">
        <div>
          <h1>Vault</h1>
          <div className="sub">Files here are stored encrypted. They're only decrypted on your device when you open them.</div>
        </div>
        <div className="seg">
          {TABS.map((t) => (
            <button key={t.key} type="button" className={t.key === tab ? "on" : undefined} onClick={() => setTab(t.key)}>
              {t.icon} {t.label}
            </button>
          ))}
        </div>
      </div>
      {tab === "local" && <LocalVaultTab />}
      {tab === "cloud" && <CloudVaultTab />}
      {tab === "encrypt" && <EncryptFileTab />}
    </div>
  );
}
