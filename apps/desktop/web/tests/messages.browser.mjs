// The Messages screen in headless Chromium: dev bridges running the real core against
// the test server exchange a text, a file, a view-once, a no-copy and a line-by-line
// message by clicks and typing; the receiver's badge lights, the view-once message is gone
// once read and copying is refused, and a group of three is made
// through the dialog. Then a stand-in core serves a 10 000-message thread and
// 1 000 conversations, and the report prints the render time and the longest task while
// unchanged replies keep arriving.
// Usage: node messages.browser.mjs <vova_devbridge> <vova-test-server> <built page folder>
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  answerDialogs, bridgeCall, check, explain, finish, launchChromium, recordToasts, serve, startBridge, startServer, twoContactsThroughScreens, waitUntil,
} from "./harness.mjs";
import { createGroup, greet, screen, sendAttachment, sendLineByLine, sendViewOnce, startConversation } from "./steps.mjs";

const [bridgeExe, serverExe, pageDir] = process.argv.slice(2);
const SLOW = { timeout: 120000 };

const scratch = mkdtempSync(join(tmpdir(), "vova-messages-"));
// The browser starts while the programs do.
const launching = launchChromium();
const server = await startServer(serverExe);
const page = await serve(pageDir);
const origin = `http://127.0.0.1:${page.address().port}`;
const alice = startBridge(bridgeExe, origin, server.env);
const bob = startBridge(bridgeExe, origin, server.env);
const carol = startBridge(bridgeExe, origin, server.env);
const [aliceUrl, bobUrl, carolUrl] = await Promise.all([alice.url, bob.url, carol.url]);

const stamp = Date.now();
const aliceName = `alice${stamp}`;
const bobName = `bob${stamp}`;
const carolName = `carol${stamp}`;
const report = [];

async function exchange(a, b, dialogsA, dialogsB) {
  // Alice starts the conversation from the dialog and writes; Bob sits on Home, where the
  // shell's sync stores the message and lights the badge.
  await startConversation(a, bobName);
  await greet(a, b, "hello bob");
  await sendAttachment(a, b, dialogsA, dialogsB, scratch);
  await sendViewOnce(a, b);

  // No copying: the receiver's bubble refuses copy, cut, the context menu and dragging.
  await a.rule("No copying or saving");
  await a.write("do not copy");
  await a.bubble("do not copy").waitFor(SLOW);
  const guarded = b.bubble("do not copy");
  await guarded.waitFor(SLOW);
  check("a no-copy bubble is marked", await guarded.getAttribute("class"), "bubble nocopy");
  const refused = await guarded.evaluate((el) =>
    ["copy", "cut", "contextmenu", "dragstart"].map((type) => !el.firstElementChild.dispatchEvent(new Event(type, { bubbles: true, cancelable: true }))),
  );
  check("copy, cut, context menu and drag are refused", refused, [true, true, true, true]);
  check("its text cannot be selected", await guarded.evaluate((el) => getComputedStyle(el).userSelect), "none");
  await guarded.click({ clickCount: 3 });
  await b.tab.keyboard.press("Control+C");
  check("a selection by clicks takes none of it", await b.tab.evaluate(() => String(window.getSelection())).then((s) => s.includes("do not copy")), false);
  check("the sender's own no-copy bubble is not restricted", await a.bubble("do not copy").getAttribute("class"), "bubble out");

  await sendLineByLine(a, b);

  // A pasted word of 200 000 characters wraps inside its bubble, which stays inside the
  // thread, on both sides.
  const word = `long${"w".repeat(200000 - 8)}word`;
  await a.tab.locator(".composer textarea").fill(word);
  await a.tab.locator(".composer textarea").press("Enter");
  for (const [side, s] of [["sender", a], ["receiver", b]]) {
    const bubble = s.bubble("longwwww");
    await bubble.waitFor(SLOW);
    const fits = await bubble.evaluate((el) => {
      const box = el.getBoundingClientRect();
      const thread = el.closest(".chat-body").getBoundingClientRect();
      return el.scrollWidth <= el.clientWidth && box.left >= thread.left && box.right <= thread.right &&
        document.documentElement.scrollWidth <= document.documentElement.clientWidth;
    });
    check(`a 200 000-character word stays inside its bubble (${side})`, fits, true);
  }
  check("no error was shown on either side", [await a.tab.locator(".toast.err").count(), await b.tab.locator(".toast.err").count()], [0, 0]);

  const timed = async (cmd, args) => {
    const start = performance.now();
    await bridgeCall(aliceUrl, cmd, args);
    return (performance.now() - start).toFixed(1);
  };
  // The real core with a longer thread: plain sends from the test, as many as the time of
  // one test allows.
  const [conv] = await bridgeCall(aliceUrl, "conversations");
  const sendStart = performance.now();
  const peer = (await bridgeCall(aliceUrl, "contacts")).find((c) => c.username === bobName).account_id;
  for (let i = 0; i < REAL_THREAD; i++) {
    await bridgeCall(aliceUrl, "send", { to: [peer], conv: conv.id, text: `filler ${i}`, files: [], level: "base" });
  }
  const perSend = ((performance.now() - sendStart) / REAL_THREAD).toFixed(1);
  const count = (await bridgeCall(aliceUrl, "messages", { conv: conv.id })).length;
  report.push(`real core, 1 conversation of ${count} messages (${perSend} ms a send): ` +
              `conversations ${await timed("conversations")} ms, messages ${await timed("messages", { conv: conv.id })} ms`);
}

// A stand-in core: the page's bridge calls are answered here, so the thread and list sizes
// need no thousands of real accounts.
const BIG_THREAD = 10000;
const REAL_THREAD = 300;
const BIG_LIST = 1000;
function bigReplies() {
  const members = ["me", "peer"];
  const conversations = Array.from({ length: BIG_LIST }, (_, i) => ({
    id: `c${i}`, kind: i % 3 === 0 ? "group" : "direct", title: `conversation ${i}`, members, member: true, owner: true,
    last_text: `last ${i}`, last_at: 1700000000 - i, last_has_attachment: i % 7 === 0,
  }));
  const messages = Array.from({ length: BIG_THREAD }, (_, i) => ({
    id: `m${i}`, notice: null, outgoing: i % 2 === 0, from: "peer", at: 1700000000 + i, sender_state: "verified", level: "base",
    text: `message number ${i}`, attachments: i % 50 === 0 ? [{ name: `f${i}.bin`, size: i }] : [],
    policy: { read_once: false, expires_at: null, expire_after_read: null, no_forward: false, no_copy: false, screen_protect: false },
    read_at: null, expired: false, locked: false, brinted: false, brinted_total: 0, brinted_revealed: 0,
  }));
  return {
    conversations: JSON.stringify(conversations),
    messages: JSON.stringify(messages),
    contacts: JSON.stringify([{ account_id: "peer", username: "peer", display_name: null, state: "verified" }]),
  };
}

async function bigThread(tab) {
  const replies = bigReplies();
  const context = tab.context();
  const served = {};
  await context.route("**/rpc/**", (route) => {
    const cmd = new URL(route.request().url()).pathname.split("/").pop();
    served[cmd] = (served[cmd] ?? 0) + 1;
    if (replies[cmd]) return route.fulfill({ status: 200, contentType: "application/json", body: replies[cmd] });
    return route.continue();
  });
  const s = screen(tab);
  await s.go("Home");
  await s.go("Messages");
  await tab.locator(".chat-list .item").nth(BIG_LIST - 1).waitFor(SLOW);
  check("all conversations are listed", await tab.locator(".chat-list .item").count(), BIG_LIST);
  await tab.evaluate(() => {
    window.__longest = 0;
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.__longest = Math.max(window.__longest, e.duration);
    }).observe({ type: "longtask", buffered: false });
  });
  // Timed in the page, from the click to the frame that shows every bubble.
  const render = await tab.evaluate(async (n) => {
    const start = performance.now();
    document.querySelectorAll(".chat-list .item")[1].click();
    const bubbles = () => document.querySelectorAll(".chat-body .bubble");
    while (bubbles().length === 0) await new Promise((r) => requestAnimationFrame(r));
    const first = performance.now() - start;
    while (bubbles().length < n) await new Promise((r) => requestAnimationFrame(r));
    return `newest ${Math.round(first)} ms, whole thread ${Math.round(performance.now() - start)} ms`;
  }, BIG_THREAD);
  check("the whole thread is shown", await tab.locator(".chat-body .bubble").count(), BIG_THREAD);

  const opening = await tab.evaluate(() => window.__longest);
  // Long tasks while three unchanged refreshes arrive.
  await tab.evaluate(() => (window.__longest = 0));
  const before = served.messages;
  await waitUntil(() => served.messages >= before + 3, "three refreshes", 30000);
  await tab.waitForTimeout(500);
  const longest = await tab.evaluate(() => window.__longest);
  report.push(`stand-in core, ${BIG_THREAD} messages and ${BIG_LIST} conversations: thread on screen: ${render}, ` +
              `longest task while it opens ${opening.toFixed(0)} ms, during unchanged refreshes ${longest.toFixed(0)} ms (goal: under 200 ms)`);
  await context.unroute("**/rpc/**");
}

const browser = await launching;
try {
  // Carol's account, made by command on her own bridge, while Alice and Bob make theirs.
  const [[aliceTab, bobTab]] = await Promise.all([
    twoContactsThroughScreens(browser, [aliceUrl, bobUrl], [aliceName, bobName]),
    bridgeCall(carolUrl, "create_account", { server: server.origin, username: carolName, password: "carol's password",
                                             device_name: "Desk", passphrase: "carol device passphrase" }),
  ]);
  await bridgeCall(aliceUrl, "add_contact", { username: carolName });
  await Promise.all([recordToasts(aliceTab), recordToasts(bobTab)]);
  await exchange(screen(aliceTab), screen(bobTab), answerDialogs(aliceTab), answerDialogs(bobTab));
  // A group of three made through the dialog; the members learn of it through their sync.
  await createGroup(screen(aliceTab), screen(bobTab), "Trio", [bobName, carolName]);
  await bigThread(aliceTab);
  for (const line of report) console.log(`report: ${line}`);
} catch (e) {
  await explain(e, browser);
  check(`no failure: ${e.message}`, false, true);
} finally {
  await browser.close();
  alice.stop();
  bob.stop();
  carol.stop();
  server.stop();
  page.close();
  rmSync(scratch, { recursive: true, force: true });
}
finish();
