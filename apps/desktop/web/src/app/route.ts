// Which top-level screen the root shows for what it knows about the core.

export interface AccountStatus {
  pending_enrollment?: boolean;
  [field: string]: unknown;
}

export interface StatusReply {
  profile_exists: boolean;
  unlocked: boolean;
  account: AccountStatus | null;
}

export type Route =
  | { screen: "trusted-device" }
  | { screen: "unreachable"; error: string }
  | { screen: "none" }
  | { screen: "onboarding"; pending: boolean }
  | { screen: "unlock" }
  | { screen: "shell"; account: AccountStatus };

// The first condition that holds decides. A device whose enrollment is still pending is
// sent back to onboarding even though it is unlocked, so the wait can resume.
export function chooseRoute(canReachCore: boolean, error: string | null, status: StatusReply | null): Route {
  if (!canReachCore) return { screen: "trusted-device" };
  if (error !== null) return { screen: "unreachable", error };
  if (!status) return { screen: "none" };
  const pending = status.account?.pending_enrollment === true;
  if (!status.profile_exists || (status.unlocked && pending)) return { screen: "onboarding", pending };
  if (!status.unlocked || !status.account) return { screen: "unlock" };
  return { screen: "shell", account: status.account };
}
