import { afterEach, describe, expect, it } from "vitest";
import { mount, type Mounted } from "../testing/mount";
import { deletionTime, PolicyBadges, type MessagePolicyView } from "./PolicyBadges";

let m: Mounted | null = null;
afterEach(() => {
  m?.unmount();
  m = null;
});

const AT = Math.floor(new Date(2026, 2, 5, 15, 7).getTime() / 1000);

function badges(policy: MessagePolicyView | null | undefined, brinted = false) {
  m?.unmount();
  m = mount(<PolicyBadges policy={policy} brinted={brinted} />);
  return [...m.host.querySelectorAll(".badges > span")].map((b) => [b.getAttribute("title"), b.textContent]);
}

const every = { read_once: true, no_forward: true, no_copy: true, screen_protect: true };

describe("PolicyBadges", () => {
  it.each<[string, MessagePolicyView | null | undefined, boolean, [string, string][]]>([
    ["no policy", undefined, false, []],
    ["no rules", { read_once: false, expires_at: null, expire_after_read: 0, no_forward: false, no_copy: false, screen_protect: false }, false, []],
    ["a brinted flag without a policy", null, true, []],
    ["view once", { read_once: true }, false, [["View once", " View once"]]],
    ["delete after reading", { expire_after_read: 3600 }, false, [["Deleted after reading", " 1h after reading"]]],
    [
      "every rule, not line by line",
      { ...every, expires_at: AT, expire_after_read: 10 },
      false,
      [
        ["View once", " View once"],
        ["Deleted everywhere at this time", " " + deletionTime(AT)],
        ["Deleted after reading", " 10s after reading"],
        ["No forwarding", ""],
        ["No copying or saving", ""],
        ["Screenshots blocked where possible", ""],
      ],
    ],
    [
      "line by line hides the flags it implies",
      { ...every, expires_at: AT },
      true,
      [
        ["Rariv-Oduzeze: read line by line", " Brinted"],
        ["Deleted everywhere at this time", " " + deletionTime(AT)],
      ],
    ],
  ])("%s", (_, policy, brinted, want) => {
    expect(badges(policy, brinted)).toEqual(want);
    if (want.length === 0) expect(m!.host.querySelector(".badges")).toBeNull();
  });

  it("writes the deletion time with short month, day, hour and two-digit minute", () => {
    expect(deletionTime(AT, "en-US")).toMatch(/^Mar 5, 3:07[\s\u202f]PM$/);
  });
});
