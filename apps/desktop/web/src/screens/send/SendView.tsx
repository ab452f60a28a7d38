import { FilePlus, HardDriveUpload, Lock, Send, X } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { callCore, errorText } from "../../core/callCore";
import { initials } from "../../core/format";
import { onNativeDrop, pickFile } from "../../core/native";
import { runWithToast } from "../../ui/toast";
import { TrustPill } from "../../ui/TrustPill";
import { canSealFor, useContacts } from "../vault/contacts";
import { lastSegment } from "../vault/paths";
import { afterVaultRun, queueFiles, type QueuedFile } from "./fileQueue";

type Destination = "person" | "cloud" | "local";

const DESTINATIONS: { key: Destination; icon: ReactNode; text: string }[] = [
  { key: "person", icon: <Send size={14} />, text: " To people" },
  { key: "cloud", icon: <HardDriveUpload size={14} />, text: " Vozero Cloud Vault" },
  { key: "local", icon: <Lock size={14} />, text: " This device's vault" },
];

const VAULT_RUNS = {
  cloud: { cmd: "cloud_upload", done: (name: string) => `Encrypted and stored ${name}` },
  local: { cmd: "vault_add", done: (name: string) => `Added ${name} to your vault` },
};

export interface SendViewProps {
  nav: (route: "messages", value: { conv: string }) => void;
  initial?: Record<string, unknown>;
}

export function SendView({ nav, initial }: SendViewProps) {
  const { busy, run } = runWithToast();
  const [files, setFiles] = useState<QueuedFile[]>(() => queueFiles(Array.isArray(initial?.files) ? initial.files : []));
  const contacts = useContacts();
  const [recipients, setRecipients] = useState<string[]>([]);
  const [destination, setDestination] = useState<Destination>("person");
  const [note, setNote] = useState("");
  // A vault run spans several calls; between two of them `busy` is briefly clear, and the
  // button must not start a second run then.
  const [running, setRunning] = useState(false);
  const working = busy || running;

  useEffect(() => {
    let unsubscribe: (() => void) | null = null;
    let live = true;
    void onNativeDrop((paths) => setFiles((f) => [...f, ...queueFiles(paths)])).then((off) => {
      if (live) unsubscribe = off;
      else off();
    });
    return () => {
      live = false;
      unsubscribe?.();
    };
  }, []);

  const choose = async () => {
    const path = await pickFile();
    if (path) setFiles((f) => [...f, ...queueFiles([path])]);
  };
  const tick = (id: string, on: boolean) => setRecipients((r) => (on ? [...r.filter((x) => x !== id), id] : r.filter((x) => x !== id)));

  const sendToPeople = async () => {
    const reply = await run(
      () => callCore<{ conv: string }>("send", { to: recipients, text: note, files: files.map((f) => f.path) }),
      "Encrypted and sent",
    );
    if (reply) nav("messages", { conv: reply.conv });
  };

  const storeInVault = async (where: "cloud" | "local") => {
    const { cmd, done } = VAULT_RUNS[where];
    const batch = files;
    const stored = new Set<number>();
    const failed = new Map<number, string>();
    setRunning(true);
    try {
      for (const f of batch) {
        const ok = await run(async () => {
          try {
            return (await callCore(cmd, { path: f.path })) ?? true;
          } catch (e) {
            failed.set(f.id, errorText(e));
            throw e;
          }
        }, done(lastSegment(f.path)));
        if (ok !== undefined) stored.add(f.id);
      }
    } finally {
      setRunning(false);
      setFiles((current) => afterVaultRun(current, stored, failed));
    }
  };

  const act = () => (destination === "person" ? sendToPeople() : storeInVault(destination));
  const ready = files.length > 0 && (destination !== "person" || recipients.length > 0) && !working;

  return (
    <div className="page">
      <div className="page-head">
        <div>
          <h1>Send securely</h1>
          <div className="sub">Files are encrypted on this device, then sent. Large files are streamed in chunks and can resume if interrupted.</div>
        </div>
      </div>

      <div className="card pad" style={{ marginBottom: 14 }}>
        <h2>1 · Choose files</h2>
        {files.length === 0 ? (
          <div className="drop">
            Drag files onto this window, or
            <button className="btn sm" style={{ marginLeft: 6 }} onClick={choose}>
              <FilePlus size={15} /> Choose a file
            </button>
          </div>
        ) : (
          <div className="stack">
            {files.map((f) => (
              <div className="row" key={f.id}>
                <div className="grow">
                  <div className="grow ellipsis">{lastSegment(f.path)}</div>
                  {f.error !== undefined && (
                    <div className="faint" role="alert" style={{ color: "var(--bad)" }}>
                      {f.error}
                    </div>
                  )}
                </div>
                <button className="btn ghost sm" aria-label="Remove" onClick={() => setFiles((list) => list.filter((x) => x.id !== f.id))}>
                  <X size={15} />
                </button>
              </div>
            ))}
            <button className="btn sm" style={{ alignSelf: "flex-start" }} onClick={choose}>
              <FilePlus size={15} /> Add another
            </button>
          </div>
        )}
      </div>

      <div className="card pad" style={{ marginBottom: 14 }}>
        <h2>2 · Choose where it goes</h2>
        <div className="seg" style={{ marginBottom: 14 }}>
          {DESTINATIONS.map((d) => (
            <button key={d.key} type="button" className={d.key === destination ? "on" : undefined} onClick={() => setDestination(d.key)}>
              {d.icon}
              {d.text}
            </button>
          ))}
        </div>
        {destination === "person" && (
          <>
            {contacts.length === 0 ? (
              <div className="muted">Add someone in People first.</div>
            ) : (
              <div className="list card" style={{ boxShadow: "none" }}>
                {contacts.map((c) => {
                  const allowed = canSealFor(c);
                  return (
                    <label key={c.account_id} className="item click" style={allowed ? undefined : { opacity: 0.55 }}>
                      <input
                        type="checkbox"
                        checked={recipients.includes(c.account_id)}
                        disabled={!allowed}
                        onChange={(e) => tick(c.account_id, e.target.checked)}
                      />
                      <span className="avatar">{initials(c.username)}</span>
                      <span className="grow">{c.username}</span>
                      <TrustPill state={c.state} />
                    </label>
                  );
                })}
              </div>
            )}
            <textarea
              className="input"
              style={{ marginTop: 12 }}
              aria-label="Note"
              placeholder="Add a note (optional, encrypted)"
              value={note}
              onChange={(e) => setNote(e.target.value)}
            />
          </>
        )}
        {destination === "cloud" && <div className="muted">Encrypted for all your devices, then uploaded. Vozero stores only ciphertext.</div>}
        {destination === "local" && <div className="muted">Encrypted with this device's key and kept on this device only.</div>}
      </div>

      <button className="btn primary" disabled={!ready} onClick={act}>
        {working ? "Encrypting…" : destination === "person" ? "Encrypt & send" : "Encrypt & store"}
      </button>
    </div>
  );
}
