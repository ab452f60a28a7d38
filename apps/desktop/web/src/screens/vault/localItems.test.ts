import { describe, expect, it } from "vitest";
import { folderShortcuts, shownItems, type LocalVaultItem } from "./localItems";

function item(n: number, change: Partial<LocalVaultItem> = {}): LocalVaultItem {
  return { id: `id${n}`, name: `f${n}`, folder: "", tags: [], favorite: false, size: n, accessed: 1000 + n, ...change };
}

describe("shownItems", () => {
  // The core orders by last opening; a list in another order shows that Recent sorts anew.
  const twelve = Array.from({ length: 12 }, (_, n) => item(n, { favorite: n % 5 === 0 }));

  it.each([
    ["all", 12, "id0"],
    ["fav", 3, "id0"],
    ["recent", 10, "id11"],
  ] as const)("%s shows %i items starting with %s", (filter, count, first) => {
    const shown = shownItems(twelve, filter);
    expect(shown).toHaveLength(count);
    expect(shown[0].id).toBe(first);
  });

  it("Recent keeps the newest openings and leaves the given list alone", () => {
    const list = [item(1), item(3), item(2)];
    expect(shownItems(list, "recent").map((i) => i.id)).toEqual(["id3", "id2", "id1"]);
    expect(list.map((i) => i.id)).toEqual(["id1", "id3", "id2"]);
  });

  it("Favorites without favourites is empty", () => {
    expect(shownItems([item(1), item(2)], "fav")).toEqual([]);
  });
});

describe("folderShortcuts", () => {
  it("lists each non-empty folder once in order of first appearance", () => {
    const list = [item(1, { folder: "work" }), item(2), item(3, { folder: "home/tax" }), item(4, { folder: "work" })];
    expect(folderShortcuts(list)).toEqual(["work", "home/tax"]);
  });
});
