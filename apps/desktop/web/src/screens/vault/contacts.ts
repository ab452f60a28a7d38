// The contacts a file can be sealed for: those whose keys have not changed since they
// were pinned and raised no warning.
import { useEffect, useState } from "react";
import { callCore } from "../../core/callCore";

export interface ContactView {
  account_id: string;
  username: string;
  state: string;
}

export function canSealFor(c: ContactView): boolean {
  return c.state === "verified" || c.state === "unverified";
}

// The contact list, loaded once when the screen opens; a failed load leaves it empty.
export function useContacts(): ContactView[] {
  const [contacts, setContacts] = useState<ContactView[]>([]);
  useEffect(() => {
    let live = true;
    callCore<ContactView[]>("contacts").then(
      (list) => live && setContacts(list),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  return contacts;
}
