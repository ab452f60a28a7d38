import { describe, expect, it } from "vitest";
import { protectionWanted } from "./protection";
import type { MessageView } from "./views";

const m = (over: Partial<MessageView>) => ({ id: "m", outgoing: false, locked: false, expired: false, policy: { screen_protect: true }, ...over }) as MessageView;

describe("protectionWanted", () => {
  it.each([
    ["nothing shown", false, [], [], false],
    ["the reader open", true, [], [], true],
    ["an incoming protected message shown", false, [], [m({})], true],
    ["an outgoing protected message", false, [], [m({ outgoing: true })], false],
    ["a locked protected message", false, [], [m({ locked: true })], false],
    ["an expired protected message", false, [], [m({ expired: true })], false],
    ["an opened protected copy of a locked message", false, [m({})], [m({ locked: true })], true],
    ["an incoming message without the rule", false, [], [m({ policy: {} })], false],
  ])("%s", (_n, readerOpen, openedList, thread, want) => {
    const opened = new Map((openedList as MessageView[]).map((x) => [x.id, x]));
    expect(protectionWanted(readerOpen as boolean, opened, thread as MessageView[])).toBe(want);
  });
});
