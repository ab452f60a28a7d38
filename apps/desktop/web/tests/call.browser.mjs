// A voice call between two dev bridges running the real core against one test server, in
// headless Chromium with fake media: the caller clicks "Voice call" in the conversation,
// the callee's ring bar comes up through its own poll and is accepted by a click, both
// call screens show the same six-digit code, the caller hangs up, both return to idle and
// each side's conversation carries the call-log notice.
// Usage: node call.browser.mjs <vova_devbridge> <vova-test-server> <built page folder>
import { bridgeCall, check, finish, launchChromium, recordToasts, startStack, twoContactsThroughScreens } from "./harness.mjs";
import { holdCall, screen, startConversation } from "./steps.mjs";

const [bridgeExe, serverExe, pageDir] = process.argv.slice(2);
const SLOW = { timeout: 120000 };

const stack = await startStack(bridgeExe, serverExe, pageDir, 2);
const [aliceUrl, bobUrl] = stack.urls;
const stamp = Date.now();
const aliceName = `alice${stamp}`;
const bobName = `bob${stamp}`;

// Opens the direct conversation with `peerName` from the list and waits for the
// call-log notice, which the thread's refresh brings in.
async function callLog(tab, peerName) {
  await tab.locator("button.nav", { hasText: "Messages" }).click();
  await tab.locator(".chat-list .item", { hasText: peerName }).first().click(SLOW);
  const notice = tab.locator(".chat-body .notice", { hasText: "voice call" });
  await notice.waitFor(SLOW);
  return notice.textContent();
}

const browser = await launchChromium({ fakeMedia: true });
try {
  const [aliceTab, bobTab] = await twoContactsThroughScreens(browser, [aliceUrl, bobUrl], [aliceName, bobName]);

  // A new contact has no conversation yet: Alice opens it from the new-message dialog.
  await startConversation(screen(aliceTab), bobName);
  await holdCall(screen(aliceTab), screen(bobTab), aliceName);

  const bobToasts = await recordToasts(bobTab);
  await aliceTab.getByRole("button", { name: "Hang up", exact: true }).click();
  // The callee learns of the hang-up only through its sync, so its screen closing shows
  // the signal went over.
  await Promise.all([aliceTab.locator(".call-screen").waitFor({ state: "detached", ...SLOW }),
                     bobTab.locator(".call-screen").waitFor({ state: "detached", ...SLOW })]);
  // A callee that missed the hang-up would still close its screen once the media stops,
  // but with a connection failure instead of this.
  check("the callee is told the call ended", await bobToasts.next(0, /^Call ended\.$/, 5000).catch(() => null), "Call ended.");
  check("both sides are idle, with no ring bar", [await aliceTab.locator(".call-ring").count(), await bobTab.locator(".call-ring").count()], [0, 0]);
  check("neither core still holds a call", [(await bridgeCall(aliceUrl, "calls")).length, (await bridgeCall(bobUrl, "calls")).length], [0, 0]);

  const [aliceLog, bobLog] = await Promise.all([callLog(aliceTab, bobName), callLog(bobTab, aliceName)]);
  check("the caller's log says an outgoing call and its length", /^Outgoing voice call · \d+:\d\d$/.test(aliceLog), true);
  check("the callee's log says an incoming call and its length", /^Incoming voice call · \d+:\d\d$/.test(bobLog), true);
  check("no error was shown on either side", [await aliceTab.locator(".toast.err").count(), await bobTab.locator(".toast.err").count()], [0, 0]);
} catch (e) {
  check(`no failure: ${e.message}`, false, true);
} finally {
  await browser.close();
  stack.stop();
}
finish();
