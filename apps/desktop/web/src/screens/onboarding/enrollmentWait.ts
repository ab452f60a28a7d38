// The add-device waiting card's polling, apart from React so that its timing can be tested:
// every 2500 ms one call, the code first and then the completion; a call's failure keeps
// the wait going unless the core reports that the enrollment has ended for good.
import { errorText } from "../../core/callCore";

export const ENROLLMENT_POLL_MS = 2500;

export interface EnrollmentWaitCalls {
  code(): Promise<{ code?: unknown }>;
  complete(): Promise<{ done?: unknown }>;
}

export interface EnrollmentWaitEvents {
  onCode(code: string): void;
  onDone(): void;
  onFinalError(text: string): void;
}

// Rejected, expired or failed requests come back as "invalid input: enrollment <status>",
// and a mismatch of the account identity as its own text; waiting longer changes neither.
// Network failures and server errors may pass, so they keep the wait going.
export function isFinalEnrollmentError(text: string): boolean {
  return /^invalid input: enrollment /.test(text) || text.includes("account identity does not match");
}

// Starts polling; returns the stop function. Each tick starts a call without waiting for
// the one before, as the core queues them.
export function startEnrollmentWait(calls: EnrollmentWaitCalls, events: EnrollmentWaitEvents, initialCode = ""): () => void {
  let code = initialCode;
  let timer: ReturnType<typeof setInterval> | null = null;
  const stop = () => {
    if (timer !== null) clearInterval(timer);
    timer = null;
  };
  const fail = (e: unknown) => {
    const text = errorText(e);
    if (timer !== null && isFinalEnrollmentError(text)) {
      stop();
      events.onFinalError(text);
    }
  };
  const tick = () => {
    if (code === "") {
      calls.code().then((reply) => {
        if (timer === null || code !== "" || typeof reply?.code !== "string" || reply.code === "") return;
        code = reply.code;
        events.onCode(code);
        start();
      }, fail);
    } else {
      calls.complete().then((reply) => {
        if (timer === null || reply?.done !== true) return;
        stop();
        events.onDone();
      }, fail);
    }
  };
  const start = () => {
    stop();
    timer = setInterval(tick, ENROLLMENT_POLL_MS);
  };
  start();
  return stop;
}
