import { FileDown, FileKey, Folder, Lock, Search, Star, Trash2, Upload } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { callCore } from "../../core/callCore";
import { formatBytes, formatWhen } from "../../core/format";
import { askConfirm, pickFile, pickSavePath } from "../../core/native";
import { EmptyState } from "../../ui/EmptyState";
import { runWithToast } from "../../ui/toast";
import { folderShortcuts, shownItems, type LocalFilter, type LocalVaultItem } from "./localItems";

const FILTERS: [LocalFilter, string][] = [
  ["all", "All"],
  ["fav", "Favorites"],
  ["recent", "Recent"],
];

export function LocalVaultTab() {
  const { busy, run } = runWithToast();
  const [items, setItems] = useState<LocalVaultItem[]>([]);
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<LocalFilter>("all");
  const [total, setTotal] = useState(0);
  // Every keystroke starts a load; a reply to an earlier query that arrives late must
  // not replace the list of the text now in the field.
  const latest = useRef(0);

  const load = useCallback(async (query: string) => {
    const mine = ++latest.current;
    try {
      const list = await callCore<LocalVaultItem[]>("vault_list", { query: query === "" ? null : query });
      if (mine !== latest.current) return;
      setItems(list);
      const usage = await callCore<{ bytes: number }>("vault_usage");
      if (mine === latest.current) setTotal(usage.bytes);
    } catch {
      // The list and total stay as they were; a background load shows no failure.
    }
  }, []);

  useEffect(() => {
    void load(search);
  }, [search, load]);
  const reload = () => load(search);

  const add = async () => {
    const path = await pickFile("Add to vault");
    if (!path) return;
    const folder = window.prompt("Folder (optional)", "") ?? "";
    await run(() => callCore("vault_add", { path, folder, tags: [] }), "Added to vault");
    await reload();
  };

  const toggleFavorite = async (item: LocalVaultItem) => {
    try {
      await callCore("vault_update", { id: item.id, favorite: !item.favorite });
    } catch {
      return;
    }
    await reload();
  };

  const open = async (item: LocalVaultItem) => {
    const dest = await pickSavePath(item.name, "Export decrypted copy");
    if (!dest) return;
    await run(() => callCore("vault_export", { id: item.id, dest }), "Decrypted and exported");
    await reload();
  };

  const remove = async (item: LocalVaultItem) => {
    if (!(await askConfirm(`Delete ${item.name} from your vault? This can't be undone.`))) return;
    await run(() => callCore("vault_delete", { id: item.id }), "Deleted");
    await reload();
  };

  const shown = shownItems(items, filter);
  const folders = folderShortcuts(items);
  return (
    <>
      <div className="row" style={{ marginBottom: 14 }}>
        <div className="row grow" style={{ gap: 8 }}>
          <Search size={16} />
          <input
            className="input grow"
            style={{ width: "auto" }}
            aria-label="Search vault"
            placeholder="Search names, folders, tags"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
        </div>
        <div className="seg">
          {FILTERS.map(([key, label]) => (
            <button key={key} type="button" className={key === filter ? "on" : undefined} onClick={() => setFilter(key)}>
              {label}
            </button>
          ))}
        </div>
        <button className="btn primary" disabled={busy} onClick={add}>
          <Upload size={15} /> Add
        </button>
      </div>
      {folders.length > 0 && (
        <div className="row" style={{ marginBottom: 14, gap: 8 }}>
          {folders.map((f) => (
            <button key={f} type="button" className="pill neutral" onClick={() => setSearch(f)}>
              <Folder size={12} aria-hidden="true" />
              {f}
            </button>
          ))}
        </div>
      )}
      <div className="card">
        {shown.length === 0 ? (
          <EmptyState icon={<Lock size={20} />} title="Your vault is empty" line="Add files to keep them encrypted on this device." />
        ) : (
          <div className="list">
            {shown.map((item) => (
              <div className="item" key={item.id}>
                <FileKey size={18} />
                <div className="grow">
                  <b className="ellipsis" style={{ display: "block" }}>
                    {item.name}
                  </b>
                  <div className="faint">
                    {item.folder || "No folder"} · {formatBytes(item.size)} · opened {formatWhen(item.accessed)}
                    {item.tags.length > 0 && " · " + item.tags.join(", ")}
                  </div>
                </div>
                <button className="btn ghost sm" aria-label="Favorite" aria-pressed={item.favorite} onClick={() => toggleFavorite(item)}>
                  <Star size={15} fill={item.favorite ? "currentColor" : "none"} />
                </button>
                <button className="btn sm" disabled={busy} onClick={() => open(item)}>
                  <FileDown size={15} /> Open
                </button>
                <button className="btn danger ghost sm" aria-label="Delete" disabled={busy} onClick={() => remove(item)}>
                  <Trash2 size={15} />
                </button>
              </div>
            ))}
          </div>
        )}
      </div>
      <div className="faint" style={{ marginTop: 10 }}>
        {formatBytes(total)} encrypted on this device. Deleted items are overwritten before removal where the file system allows.
      </div>
    </>
  );
}
