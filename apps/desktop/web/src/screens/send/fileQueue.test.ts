import { describe, expect, it } from "vitest";
import { afterVaultRun, queueFiles } from "./fileQueue";

describe("queueFiles", () => {
  it("gives a path listed twice two rows and skips what is not a path", () => {
    const q = queueFiles(["/a", "/a", "", 7, null, "/b"]);
    expect(q.map((f) => f.path)).toEqual(["/a", "/a", "/b"]);
    expect(new Set(q.map((f) => f.id)).size).toBe(3);
  });
});

describe("afterVaultRun", () => {
  it("keeps failed rows with their error and rows added during the run", () => {
    const [a, b, c] = queueFiles(["/a", "/b", "/c"]);
    const [dropped] = queueFiles(["/d"]);
    const left = afterVaultRun([a, b, c, dropped], new Set([a.id, c.id]), new Map([[b.id, "i/o: gone"]]));
    expect(left).toEqual([{ ...b, error: "i/o: gone" }, dropped]);
  });

  it("replaces an earlier error with the new one", () => {
    const [a] = queueFiles(["/a"]);
    const once = afterVaultRun([a], new Set(), new Map([[a.id, "first"]]));
    expect(afterVaultRun(once, new Set(), new Map([[a.id, "second"]]))[0].error).toBe("second");
  });
});
