// The local vault's list as the tab shows it: narrowed by the chosen filter after the core
// has applied the search, and the folders offered as shortcuts.

export interface LocalVaultItem {
  id: string;
  name: string;
  folder: string;
  tags: string[];
  favorite: boolean;
  size: number;
  accessed: number;
}

export type LocalFilter = "all" | "fav" | "recent";

export const RECENT_COUNT = 10;

export function shownItems(items: readonly LocalVaultItem[], filter: LocalFilter): LocalVaultItem[] {
  if (filter === "fav") return items.filter((i) => i.favorite);
  if (filter === "recent") return [...items].sort((a, b) => b.accessed - a.accessed).slice(0, RECENT_COUNT);
  return [...items];
}

export function folderShortcuts(items: readonly LocalVaultItem[]): string[] {
  return [...new Set(items.map((i) => i.folder).filter((f) => f !== ""))];
}
