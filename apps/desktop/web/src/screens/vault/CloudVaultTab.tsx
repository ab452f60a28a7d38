import { Cloud, FileDown, Trash2, Upload } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { callCore } from "../../core/callCore";
import { formatBytes, formatWhen } from "../../core/format";
import { askConfirm, pickFile, pickSavePath } from "../../core/native";
import { EmptyState } from "../../ui/EmptyState";
import { runWithToast } from "../../ui/toast";

interface CloudEntry {
  id: string;
  name: string;
  folder: string;
  size: number;
  updated_at: number;
}

interface CloudUsage {
  used_bytes?: number;
  quota_bytes?: number;
  plan?: string;
}

// The usage line and how full the bar is; a zero or missing quota means no fixed one, so
// no bar is drawn.
export function usageSummary(u: CloudUsage | null): { line: string; fillPercent: number | null } {
  if (!u) return { line: "—", fillPercent: null };
  const used = u.used_bytes ?? 0;
  const quota = u.quota_bytes ?? 0;
  const of = quota > 0 ? formatBytes(quota) : "custom quota";
  return {
    line: `${formatBytes(used)} of ${of} · ${u.plan ?? ""} plan`,
    fillPercent: quota > 0 ? Math.min(100, (used / quota) * 100) : null,
  };
}

export function CloudVaultTab() {
  const { busy, run } = runWithToast();
  const [entries, setEntries] = useState<CloudEntry[]>([]);
  const [usage, setUsage] = useState<CloudUsage | null>(null);

  const load = useCallback(async () => {
    try {
      setEntries(await callCore<CloudEntry[]>("cloud_list"));
      setUsage(await callCore<CloudUsage>("storage_usage"));
    } catch {
      // Kept as shown; the list is loaded again after the next action.
    }
  }, []);
  useEffect(() => {
    void load();
  }, [load]);

  const upload = async () => {
    const path = await pickFile("Upload to Cloud Vault");
    if (!path) return;
    await run(() => callCore("cloud_upload", { path }), "Encrypted and uploaded");
    await load();
  };

  const download = async (e: CloudEntry) => {
    const dest = await pickSavePath(e.name);
    if (!dest) return;
    await run(() => callCore("cloud_download", { id: e.id, dest }), "Downloaded and decrypted");
  };

  const remove = async (e: CloudEntry) => {
    if (!(await askConfirm(`Delete ${e.name} from your Cloud Vault?`))) return;
    await run(() => callCore("cloud_delete", { id: e.id }), "Deleted");
    await load();
  };

  const { line, fillPercent } = usageSummary(usage);
  return (
    <>
      <div className="card pad row between" style={{ marginBottom: 14 }}>
        <div>
          <b>Vozero Cloud Vault</b>
          <div className="faint">{line}</div>
          {fillPercent !== null && (
            <div className="bar" style={{ width: 260, marginTop: 8 }}>
              <div style={{ width: `${fillPercent}%` }} />
            </div>
          )}
        </div>
        <button className="btn primary" disabled={busy} onClick={upload}>
          <Upload size={15} /> {busy ? "Encrypting…" : "Upload"}
        </button>
      </div>
      <div className="card">
        {entries.length === 0 ? (
          <EmptyState icon={<Cloud size={20} />} title="Nothing in your Cloud Vault" line="Uploads are encrypted for your devices before they leave this one." />
        ) : (
          <div className="list">
            {entries.map((e) => (
              <div className="item" key={e.id}>
                <Cloud size={18} />
                <div className="grow">
                  <b className="ellipsis" style={{ display: "block" }}>
                    {e.name}
                  </b>
                  <div className="faint">
                    {e.folder || "No folder"} · {formatBytes(e.size)} · {formatWhen(e.updated_at)}
                  </div>
                </div>
                <button className="btn sm" disabled={busy} onClick={() => download(e)}>
                  <FileDown size={15} /> Download
                </button>
                <button className="btn danger ghost sm" aria-label="Delete" disabled={busy} onClick={() => remove(e)}>
                  <Trash2 size={15} />
                </button>
              </div>
            ))}
          </div>
        )}
      </div>
    </>
  );
}
