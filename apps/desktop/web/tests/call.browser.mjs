// A voice call between two dev bridges running the real core against one test server, in
// headless Chromium with fake media, once in each frame mode (encoded streams, and the
// script transform that `?e2ee=script` picks): the caller clicks "Voice call" in the
// conversation, the callee's ring bar comes up through its own poll and is accepted by a
// click, both call screens show the same six-digit code, the caller hangs up, both return
// to idle and each side's conversation carries the call-log notice. While the call is up
// the test counts the frames on both sides of each side's frame encryption: every frame
// went out encrypted (25 bytes longer) and came in decrypted both ways; and once one side
// opens with another key, it passes no frame on. In script mode the frames never reach the
// page: the counts are the frame worker's own (its snapshot), where a frame handed on is
// one it sealed or opened.
// Usage: node call.browser.mjs <vova_devbridge> <vova-test-server> <built page folder>
import { bridgeCall, check, explain, finish, launchChromium, recordToasts, startStack, twoContactsThroughScreens } from "./harness.mjs";
import { holdCall, screen, startConversation } from "./steps.mjs";

const [bridgeExe, serverExe, pageDir] = process.argv.slice(2);
const SLOW = { timeout: 120000 };

// Opens the direct conversation with `peerName` from the list and waits for the
// call-log notice, which the thread's refresh brings in.
async function callLog(tab, peerName) {
  await tab.locator("button.nav", { hasText: "Messages" }).click();
  await tab.locator(".chat-list .item", { hasText: peerName }).first().click(SLOW);
  const notice = tab.locator(".chat-body .notice", { hasText: "voice call" });
  await notice.waitFor(SLOW);
  return notice.textContent();
}

// Runs in each page before its scripts: every stream of encoded frames the page takes is
// tapped where the web view hands a frame over and where the page hands it back. A frame
// handed back counts as sealed when it is the same frame (by its timestamp) 25 bytes longer
// on the way out, or 25 bytes shorter on the way in. While `__wrongKey` is set, frames are
// decrypted under a key of the tap's own.
function frameTap() {
  const newCounts = () => ({ in: 0, out: 0, sealed: 0, sizes: new Map() });
  const frames = { send: newCounts(), recv: newCounts() };
  Object.assign(window, { __frames: frames, __wrongKey: false });
  const tap = (c, growth, side) => new TransformStream({
    transform(frame, controller) {
      const size = frame.data.byteLength;
      const at = frame.timestamp;
      if (side === "in") {
        c.in++;
        c.sizes.set(at, size);
      } else {
        c.out++;
        if (size - c.sizes.get(at) === growth) c.sealed++;
        c.sizes.delete(at);
      }
      controller.enqueue(frame);
    },
  });
  for (const [Endpoint, dir, growth] of [[RTCRtpSender, "send", 25], [RTCRtpReceiver, "recv", -25]]) {
    const take = Endpoint.prototype.createEncodedStreams;
    if (!take) continue;
    Endpoint.prototype.createEncodedStreams = function () {
      const streams = take.call(this);
      const back = tap(frames[dir], growth, "out");
      back.readable.pipeTo(streams.writable).catch(() => {});
      return { readable: streams.readable.pipeThrough(tap(frames[dir], growth, "in")), writable: back.writable };
    };
  }
  const decrypt = crypto.subtle.decrypt.bind(crypto.subtle);
  const other = crypto.subtle.generateKey({ name: "AES-GCM", length: 256 }, false, ["decrypt"]);
  crypto.subtle.decrypt = async (algorithm, key, data) => decrypt(algorithm, window.__wrongKey ? await other : key, data);

  // Script mode: the frame worker, and a copy of each key the page hands it, so that the
  // test can ask for its counts and hand it another receiving key and the right one back.
  window.__frameKeys = new Map();
  window.Worker = class extends Worker {
    constructor(...args) {
      super(...args);
      window.__frameWorker = this;
    }
    postMessage(message, ...rest) {
      if (message?.type === "key") window.__frameKeys.set(message.kid, message.key.slice());
      return super.postMessage(message, ...rest);
    }
  };
  window.__receivingKey = (wrong) => {
    for (const [kid, key] of window.__frameKeys) {
      if (!kid.endsWith(":recv")) continue;
      window.__frameWorker.postMessage({ type: "key", kid, key: wrong ? crypto.getRandomValues(new Uint8Array(key.length)) : key.slice() });
    }
  };
}

// The counts of one page in the form of the stream taps: frames handed to the
// encryption, handed back, and of those the sealed or opened ones.
const frameCounts = (tab, mode) => tab.evaluate((script) => {
  if (!script) {
    const { send, recv } = window.__frames;
    return { send: { in: send.in, out: send.out, sealed: send.sealed }, recv: { in: recv.in, out: recv.out, sealed: recv.sealed } };
  }
  // The worker hands on only what it sealed or opened; what it drops or cannot open stays.
  const counts = (s) => (s ? { in: s.ok + s.dropped + s.failed, out: s.ok, sealed: s.ok } : { in: 0, out: 0, sealed: 0 });
  return new Promise((resolve) => {
    const worker = window.__frameWorker;
    worker.addEventListener("message", function stats(e) {
      if (e.data?.type !== "stats") return;
      worker.removeEventListener("message", stats);
      resolve({ send: counts(e.data.stats["send:1"]), recv: counts(e.data.stats["recv:1"]) });
    });
    worker.postMessage({ type: "stats" });
  });
}, mode === "script");

// The voice frames each way, from three counts taken once the call's keys were in place
// (before, frames are held back): frames were handed on between the first two, every one
// handed on was sealed or opened, and each frame that had come in by the second count was
// handed on by the third (a busy machine may hold a few in the cryptor for a while).
function sealedBothWays(first, second, third) {
  const side = (a, b, c) => b.out > a.out && c.sealed === c.out && c.out >= b.in;
  return { sent: side(first.send, second.send, third.send), opened: side(first.recv, second.recv, third.recv) };
}

// A count of `tab` taken once every frame that `earlier` saw come in has been handed on,
// or after ten seconds.
async function countOnceHandedOn(tab, mode, earlier) {
  for (let tries = 0; tries < 50; ++tries) {
    const now = await frameCounts(tab, mode);
    if (now.send.out >= earlier.send.in && now.recv.out >= earlier.recv.in) return now;
    await tab.waitForTimeout(200);
  }
  return frameCounts(tab, mode);
}

// The page's address with the frame mode asked for in its query, before the fragment that
// carries the bridge's token.
function inMode(url, mode) {
  if (mode === "streams") return url;
  const at = url.indexOf("#");
  const [base, fragment] = at < 0 ? [url, ""] : [url.slice(0, at), url.slice(at)];
  return `${base}${base.includes("?") ? "&" : "?"}e2ee=${mode}${fragment}`;
}

async function callIn(mode) {
  // The browser starts while the programs do.
  const launching = launchChromium({ fakeMedia: true });
  const stack = await startStack(bridgeExe, serverExe, pageDir, 2);
  const [aliceUrl, bobUrl] = stack.urls;
  const stamp = Date.now();
  const aliceName = `alice${stamp}`;
  const bobName = `bob${stamp}`;
  const browser = await launching;
  try {
    const [aliceTab, bobTab] = await twoContactsThroughScreens(browser, [inMode(aliceUrl, mode), inMode(bobUrl, mode)],
                                                               [aliceName, bobName], frameTap);

    // A new contact has no conversation yet: Alice opens it from the new-message dialog.
    await startConversation(screen(aliceTab), bobName);
    await holdCall(screen(aliceTab), screen(bobTab), aliceName);
    check(`${mode}: both pages encrypt frames in the mode asked for`,
          await Promise.all([aliceTab, bobTab].map((tab) => tab.evaluate(() => window.__frameWorker !== undefined))),
          [mode === "script", mode === "script"]);

    await aliceTab.waitForTimeout(2000);
    const counted = await Promise.all([frameCounts(aliceTab, mode), frameCounts(bobTab, mode)]);
    await aliceTab.waitForTimeout(2000);
    const [aliceFrames, bobFrames] = await Promise.all([frameCounts(aliceTab, mode), frameCounts(bobTab, mode)]);
    const handedOn = await Promise.all([countOnceHandedOn(aliceTab, mode, aliceFrames), countOnceHandedOn(bobTab, mode, bobFrames)]);
    const everyWay = { sent: true, opened: true };
    check(`${mode}: the caller's frames went out encrypted and the callee's came in opened`,
          sealedBothWays(counted[0], aliceFrames, handedOn[0]), everyWay);
    check(`${mode}: the callee's frames went out encrypted and the caller's came in opened`,
          sealedBothWays(counted[1], bobFrames, handedOn[1]), everyWay);
    const wrongKey = (wrong) => bobTab.evaluate((w) => {
      window.__wrongKey = w;
      if (window.__frameWorker) window.__receivingKey(w);
    }, wrong);
    await wrongKey(true);
    await bobTab.waitForTimeout(500);
    const before = (await frameCounts(bobTab, mode)).recv;
    await bobTab.waitForTimeout(3000);
    const after = (await frameCounts(bobTab, mode)).recv;
    check(`${mode}: under a wrong key frames still come in but none is passed on`,
          { coming: after.in > before.in, opened: after.out - before.out }, { coming: true, opened: 0 });
    await wrongKey(false);

    const bobToasts = await recordToasts(bobTab);
    await aliceTab.getByRole("button", { name: "Hang up", exact: true }).click();
    // The callee learns of the hang-up only through its sync, so its screen closing shows
    // the signal went over.
    await Promise.all([aliceTab.locator(".call-screen").waitFor({ state: "detached", ...SLOW }),
                       bobTab.locator(".call-screen").waitFor({ state: "detached", ...SLOW })]);
    // A callee that missed the hang-up would still close its screen once the media stops,
    // but with a connection failure instead of this.
    check(`${mode}: the callee is told the call ended`, await bobToasts.next(0, /^Call ended\.$/, 5000).catch(() => null), "Call ended.");
    check(`${mode}: both sides are idle, with no ring bar`, [await aliceTab.locator(".call-ring").count(), await bobTab.locator(".call-ring").count()], [0, 0]);
    check(`${mode}: neither core still holds a call`, [(await bridgeCall(aliceUrl, "calls")).length, (await bridgeCall(bobUrl, "calls")).length], [0, 0]);

    const [aliceLog, bobLog] = await Promise.all([callLog(aliceTab, bobName), callLog(bobTab, aliceName)]);
    check(`${mode}: the caller's log says an outgoing call and its length`, /^Outgoing voice call · \d+:\d\d$/.test(aliceLog), true);
    check(`${mode}: the callee's log says an incoming call and its length`, /^Incoming voice call · \d+:\d\d$/.test(bobLog), true);
    check(`${mode}: no error was shown on either side`, [await aliceTab.locator(".toast.err").count(), await bobTab.locator(".toast.err").count()], [0, 0]);
  } catch (e) {
    await explain(e, browser);
    check(`${mode}: no failure: ${e.message}`, false, true);
  } finally {
    await browser.close();
    stack.stop();
  }
}

await callIn("streams");
await callIn("script");
finish();
