// The add-device waiting card's polling, apart from React so that its timing can be tested:
// every 2500 ms one call, the code first and then the completion, until the core reports
// completion or that the enrollment has ended for good.
export const ENROLLMENT_POLL_MS = 2500;

export interface EnrollmentWaitCalls {
  code(): Promise<{ code?: unknown } & EnrollmentPollReply>;
  complete(): Promise<{ done?: unknown } & EnrollmentPollReply>;
}

export interface EnrollmentWaitEvents {
  onCode(code: string): void;
  onDone(): void;
  onFinalError(text: string): void;
}

// A reply of either command may say that the enrollment has ended for good (rejected,
// expired, refused by a check, the account identity not the confirmed one): the core then
// names the kind in "ended" and gives the text to show in "error". Any call that fails
// instead (the network, the server) may pass next time, so the wait goes on.
export interface EnrollmentPollReply {
  ended?: unknown;
  error?: unknown;
}

export function enrollmentEnd(reply: EnrollmentPollReply | null | undefined): string | null {
  if (typeof reply?.ended !== "string") return null;
  return typeof reply.error === "string" ? reply.error : reply.ended;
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
  // True when the reply ended the wait.
  const ended = (reply: EnrollmentPollReply | null | undefined) => {
    const text = enrollmentEnd(reply);
    if (timer === null || text === null) return false;
    stop();
    events.onFinalError(text);
    return true;
  };
  const keepWaiting = () => {};
  const tick = () => {
    if (code === "") {
      calls.code().then((reply) => {
        if (ended(reply) || timer === null || code !== "" || typeof reply?.code !== "string" || reply.code === "") return;
        code = reply.code;
        events.onCode(code);
        start();
      }, keepWaiting);
    } else {
      calls.complete().then((reply) => {
        if (ended(reply) || timer === null || reply?.done !== true) return;
        stop();
        events.onDone();
      }, keepWaiting);
    }
  };
  const start = () => {
    stop();
    timer = setInterval(tick, ENROLLMENT_POLL_MS);
  };
  start();
  return stop;
}
