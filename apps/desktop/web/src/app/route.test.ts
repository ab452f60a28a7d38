import { describe, expect, it } from "vitest";
import { chooseRoute, type StatusReply } from "./route";

const reply = (profile_exists: boolean, unlocked: boolean, account: StatusReply["account"]): StatusReply => ({
  profile_exists,
  unlocked,
  account,
});

describe("chooseRoute", () => {
  const account = { username: "alice", pending_enrollment: false };
  const pendingAccount = { username: "alice", pending_enrollment: true };
  it.each([
    ["no core", false, null, reply(true, true, account), { screen: "trusted-device" }],
    ["a failed status call", true, "connection refused", reply(true, true, account), { screen: "unreachable", error: "connection refused" }],
    ["no reply yet", true, null, null, { screen: "none" }],
    ["no account", true, null, reply(false, false, null), { screen: "onboarding", pending: false }],
    ["no profile even if unlocked", true, null, reply(false, true, account), { screen: "onboarding", pending: false }],
    ["locked", true, null, reply(true, false, null), { screen: "unlock" }],
    ["locked with a pending enrollment", true, null, reply(true, false, pendingAccount), { screen: "unlock" }],
    ["unlocked with a pending enrollment", true, null, reply(true, true, pendingAccount), { screen: "onboarding", pending: true }],
    ["unlocked without an account record", true, null, reply(true, true, null), { screen: "unlock" }],
    ["unlocked", true, null, reply(true, true, account), { screen: "shell", account }],
  ])("%s", (_name, canReach, error, status, route) => expect(chooseRoute(canReach, error, status)).toEqual(route));
});
