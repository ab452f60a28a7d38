import { FileKey, FileLock } from "lucide-react";
import { useState } from "react";
import { callCore } from "../../core/callCore";
import { pickFile, pickSavePath, showAlert } from "../../core/native";
import { runWithToast } from "../../ui/toast";
import { canSealFor, useContacts } from "./contacts";
import { openedNameFor, packageNameFor } from "./paths";

interface OpenedPackage {
  filename?: string | null;
  signed_by: string;
}

export function EncryptFileTab() {
  const { busy, run } = runWithToast();
  const contacts = useContacts();
  const [chosen, setChosen] = useState<string[]>([]);

  const tick = (id: string, on: boolean) => setChosen((c) => (on ? [...c.filter((x) => x !== id), id] : c.filter((x) => x !== id)));

  const encrypt = async () => {
    const input = await pickFile("File to encrypt");
    if (!input) return;
    const output = await pickSavePath(packageNameFor(input), "Save encrypted package");
    if (!output) return;
    await run(() => callCore("encrypt_file", { input, output, for: chosen }), "Encrypted package saved");
  };

  const openPackage = async () => {
    const input = await pickFile("Choose .vozero package");
    if (!input) return;
    const output = await pickSavePath(openedNameFor(input), "Save decrypted file");
    if (!output) return;
    const opened = await run(() => callCore<OpenedPackage>("decrypt_file", { input, output }));
    // A package may carry no name or an empty one: either reads "file".
    if (opened) await showAlert(`Decrypted ${opened.filename || "file"}. Signed by ${opened.signed_by}.`);
  };

  return (
    <div className="grid2">
      <div className="card pad">
        <h2>Encrypt a file</h2>
        <p className="muted">
          Creates an <span className="mono">.vozero</span> package that only you
          {chosen.length > 0 && " and the people you pick"} can open — on any of your devices.
        </p>
        {contacts.length > 0 && (
          <div className="stack" style={{ gap: 6, marginBottom: 14 }}>
            {contacts.filter(canSealFor).map((c) => (
              <label key={c.account_id} className="row" style={{ gap: 8 }}>
                <input type="checkbox" checked={chosen.includes(c.account_id)} onChange={(e) => tick(c.account_id, e.target.checked)} />
                Also for {c.username}
              </label>
            ))}
          </div>
        )}
        <button className="btn primary" disabled={busy} onClick={encrypt}>
          <FileLock size={15} /> {busy ? "Encrypting…" : "Choose file to encrypt"}
        </button>
      </div>
      <div className="card pad">
        <h2>Open an .vozero package</h2>
        <p className="muted">The sender's signature is checked before anything is saved. If it doesn't verify, nothing is written.</p>
        <button className="btn" disabled={busy} onClick={openPackage}>
          <FileKey size={15} /> Choose package to open
        </button>
      </div>
    </div>
  );
}
