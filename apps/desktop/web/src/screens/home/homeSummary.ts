// The values the Home screen derives from its replies and the clock.
import { formatBytes } from "../../core/format";

export interface SecurityEvent {
  at: number;
  kind: string;
  detail: string;
}

export interface StorageUsage {
  used_bytes?: number;
  quota_bytes?: number | null;
  objects?: number;
  plan?: string;
}

export function greeting(hour: number): string {
  if (hour < 12) return "Good morning";
  if (hour < 18) return "Good afternoon";
  return "Good evening";
}

// Kinds that need the user's attention; device removals or a failed comparison the user
// just made do not.
const NOTICE_KINDS = new Set(["credential_changed", "identity_warning", "message_rejected", "own_identity_warning"]);

// The events come newest first, so this is the latest event that needs attention.
export function securityNotice(events: SecurityEvent[]): SecurityEvent | undefined {
  return events.find((e) => NOTICE_KINDS.has(e.kind));
}

export function activeDevices(devices: { status?: string }[]): number {
  return devices.filter((d) => d.status === "active").length;
}

export const plural = (n: number, word: string) => (n === 1 ? word : word + "s");

function hasQuota(usage: StorageUsage): usage is StorageUsage & { quota_bytes: number } {
  return typeof usage.quota_bytes === "number" && usage.quota_bytes !== 0;
}

export function storageLine(usage: StorageUsage): string {
  const quota = hasQuota(usage) ? formatBytes(usage.quota_bytes) : "custom";
  const objects = usage.objects ?? 0;
  return `${formatBytes(usage.used_bytes)} of ${quota} used · ${objects} ${plural(objects, "item")}`;
}

// Per cent of the bar to fill; an account without a fixed quota shows an empty bar.
export function storageFill(usage: StorageUsage): number {
  if (!hasQuota(usage)) return 0;
  return Math.min(100, ((usage.used_bytes ?? 0) / usage.quota_bytes) * 100);
}
