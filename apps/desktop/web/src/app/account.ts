import type { AccountStatus } from "./route";

// The account record of the last `status` reply, as the screens of the shell read it.
export interface Account extends AccountStatus {
  username: string;
  account_id: string;
  device_id: string;
  device_name: string;
  device_kind: string;
  manager: boolean;
  fingerprint: string;
  verification_uri: string;
  device_fingerprint: string;
  recovery_acknowledged: boolean;
  server: string;
}
