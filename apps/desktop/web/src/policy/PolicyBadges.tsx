import { Ban, CopyX, EyeOff, Flame, Lock, Timer, TimerReset } from "lucide-react";
import type { ReactNode } from "react";
import { formatDuration } from "./formatDuration";

const ICON = 12;

// The rules of a stored message as the core's message views report them.
export interface MessagePolicyView {
  read_once?: boolean;
  expires_at?: number | null;
  expire_after_read?: number | null;
  no_forward?: boolean;
  no_copy?: boolean;
  screen_protect?: boolean;
}

interface Badge {
  key: string;
  title: string;
  content: ReactNode;
}

// A line-by-line message carries view-once, no-forwarding, no-copying and screenshot flags
// too; its own badge says all of that, so those four are not repeated.
export function policyBadgeList(policy: MessagePolicyView, brinted: boolean, locale?: string): Badge[] {
  const out: Badge[] = [];
  if (brinted) out.push({ key: "brinted", title: "Rariv-Oduzeze: read line by line", content: <><Lock size={ICON} /> Brinted</> });
  else if (policy.read_once) out.push({ key: "once", title: "View once", content: <><Flame size={ICON} /> View once</> });
  if (policy.expires_at) {
    out.push({ key: "expires", title: "Deleted everywhere at this time", content: <><Timer size={ICON} /> {deletionTime(policy.expires_at, locale)}</> });
  }
  if (policy.expire_after_read) {
    out.push({
      key: "after-read",
      title: "Deleted after reading",
      content: <><TimerReset size={ICON} /> {formatDuration(policy.expire_after_read)} after reading</>,
    });
  }
  if (!brinted && policy.no_forward) out.push({ key: "fwd", title: "No forwarding", content: <Ban size={ICON} /> });
  if (!brinted && policy.no_copy) out.push({ key: "copy", title: "No copying or saving", content: <CopyX size={ICON} /> });
  if (!brinted && policy.screen_protect) out.push({ key: "screen", title: "Screenshots blocked where possible", content: <EyeOff size={ICON} /> });
  return out;
}

export function deletionTime(unixSeconds: number, locale?: string): string {
  return new Date(unixSeconds * 1000).toLocaleString(locale, { month: "short", day: "numeric", hour: "numeric", minute: "2-digit" });
}

export function PolicyBadges({ policy, brinted = false }: { policy?: MessagePolicyView | null; brinted?: boolean }) {
  if (!policy) return null;
  const badges = policyBadgeList(policy, brinted);
  if (badges.length === 0) return null;
  return (
    <div className="badges">
      {badges.map((b) => (
        <span key={b.key} title={b.title}>
          {b.content}
        </span>
      ))}
    </div>
  );
}
