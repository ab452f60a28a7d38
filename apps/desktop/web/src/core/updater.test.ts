import { describe, expect, it } from "vitest";
import { countProgress, newerBuild, NO_PROGRESS, type UpdateProgress } from "./updater";

const run = (messages: UpdateProgress[]) => messages.map((m) => m).reduce(countProgress, NO_PROGRESS).percent;

describe("update progress", () => {
  it.each([
    ["no messages", [], 0],
    ["a third", [{ event: "Started", data: { contentLength: 300 } }, { event: "Progress", data: { chunkLength: 100 } }], 33],
    ["rounded to the nearest", [{ event: "Started", data: { contentLength: 200 } }, { event: "Progress", data: { chunkLength: 1 } }], 1],
    ["never past 100", [{ event: "Started", data: { contentLength: 10 } }, { event: "Progress", data: { chunkLength: 8 } }, { event: "Progress", data: { chunkLength: 8 } }], 100],
    ["no length stays at 0", [{ event: "Started" }, { event: "Progress", data: { chunkLength: 50 } }], 0],
    ["no length, then finished", [{ event: "Started" }, { event: "Progress", data: { chunkLength: 50 } }, { event: "Finished" }], 100],
    ["a chunk without length counts 0", [{ event: "Started", data: { contentLength: 4 } }, { event: "Progress" }, { event: "Progress", data: { chunkLength: 2 } }], 50],
  ] as [string, UpdateProgress[], number][])("%s", (_name, messages, percent) => expect(run(messages)).toBe(percent));
});

describe("the version file", () => {
  it.each([
    [{ build: "2026.12.1" }, "2026.12.1"],
    [{ build: "0.0.1" }, "0.0.1"],
    [{ build: "dev" }, null],
    [{ build: "" }, null],
    [{ build: 7 }, null],
    [{}, null],
    [null, null],
    ["2026.12.1", null],
  ])("%j gives %s", (body, build) => expect(newerBuild(body, "dev")).toBe(build));
});
