// The contacts a file can be sealed for: those whose keys have not changed since they
// were pinned and raised no warning.

export interface ContactView {
  account_id: string;
  username: string;
  state: string;
}

export function canSealFor(c: ContactView): boolean {
  return c.state === "verified" || c.state === "unverified";
}
