// The device and enrollment-request records of the Devices screen, and how their keys and
// dates are written.

export interface DeviceRecord {
  id: string;
  name: string;
  kind: string;
  status: string;
  current: boolean;
  enrolled_at: number;
  last_seen: number | null;
  sig_fp: string;
  not_after: number;
}

export interface PendingRequest {
  id: string;
  device_name: string;
  kind: string;
  created_at: number;
  code: string | null;
  // Set when the request's keys do not match what the new device committed to.
  warning?: string | null;
}

// The first 16 digits of the signing-key fingerprint in groups of four; an incomplete
// last group is left out.
export function keyLabel(sigFp: string): string {
  const head = (sigFp ?? "").slice(0, 16).toUpperCase();
  return (head.match(/.{4}/g) ?? []).join(" ");
}

export function validUntil(notAfter: number): string {
  return new Date(notAfter * 1000).toLocaleDateString();
}

// A request may be approved only once the new device shows its code, and never when it
// failed its integrity check.
export function canApprove(request: PendingRequest): boolean {
  return Boolean(request.code) && !request.warning;
}
