import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { answerFrom } from "../testing/coreReplies";
import { mount, type Mounted } from "../testing/mount";
import { ToastProvider } from "../ui/toast";
import { useCalls, type CallContextValue } from "./callContext";
import type { CallLink } from "./callLink";
import { CALL_POLL_MS, CallController, NOT_CONNECTED_TEXT } from "./CallController";

const callCore = vi.fn();
vi.mock("../core/callCore", async (original) => ({
  ...(await original<typeof import("../core/callCore")>()),
  callCore: (...args: unknown[]) => callCore(...args),
}));

const KEYS = { send_key: "A".repeat(43), recv_key: "B".repeat(43), sas: "123 456" };

function fakeLink(): CallLink & { [k: string]: ReturnType<typeof vi.fn> | unknown } {
  return {
    video: false,
    local: { getTracks: () => [], getAudioTracks: () => [], getVideoTracks: () => [] } as unknown as MediaStream,
    remote: {} as MediaStream,
    offer: vi.fn(async () => "offer-sdp"),
    answer: vi.fn(async () => "answer-sdp"),
    takeAnswer: vi.fn(async () => {}),
    setKeys: vi.fn(async () => {}),
    snapshot: vi.fn(async () => ({})),
    close: vi.fn(),
  };
}

let table: Record<string, unknown>;
let link: ReturnType<typeof fakeLink>;
let calls: CallContextValue;
let shown: Mounted;

function Grab() {
  calls = useCalls();
  return null;
}

const tick = (ms = CALL_POLL_MS) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
const text = () => shown.host.textContent ?? "";
const screen = () => shown.host.querySelector(".call-screen");
const sent = (cmd: string) => callCore.mock.calls.filter(([c]) => c === cmd).map(([, args]) => args);
const click = (label: string) =>
  act(async () => shown.host.querySelector<HTMLButtonElement>(`button[aria-label="${label}"]`)!.click());

const ringingEntry = { id: "c1", peer: "bob", peer_name: "Bob", outgoing: true, video: false, level: "base", status: "ringing" };
const answeredEntry = { ...ringingEntry, status: "active", answer_sdp: "remote-answer" };

async function placeCall() {
  await act(async () => void calls.start("bob", "Bob", false, "base"));
  await tick(0);
}

beforeEach(() => {
  vi.useFakeTimers();
  // jsdom plays no media.
  vi.spyOn(HTMLMediaElement.prototype, "play").mockResolvedValue(undefined);
  vi.spyOn(HTMLMediaElement.prototype, "pause").mockReturnValue(undefined);
  link = fakeLink();
  table = { sync: {}, calls: [], call_start: { call_id: "c1" }, call_end: null, call_keys: KEYS };
  callCore.mockReset();
  callCore.mockImplementation(answerFrom(() => table));
  shown = mount(
    <ToastProvider>
      <CallController setUp={async () => link} supported>
        <Grab />
      </CallController>
    </ToastProvider>,
  );
});

afterEach(() => {
  shown.unmount();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("caller", () => {
  it("rings, then shows the code once the answer's keys are installed", async () => {
    await placeCall();
    expect(sent("call_start")).toEqual([{ peer: "bob", video: false, sdp: "offer-sdp", level: "base" }]);
    table.calls = [ringingEntry];
    await tick();
    expect(text()).toContain("Ringing…");
    expect(shown.host.querySelector(".call-sas")).toBeNull();
    table.calls = [answeredEntry];
    await tick();
    expect(link.takeAnswer).toHaveBeenCalledWith("remote-answer");
    expect(link.setKeys).toHaveBeenCalledWith(KEYS);
    expect(text()).toContain("Connected");
    expect(shown.host.querySelector(".call-sas")?.textContent).toContain("123 456");
  });

  it.each([
    { name: "the answer is refused", fault: () => void (link.takeAnswer as ReturnType<typeof vi.fn>).mockRejectedValue(new Error("bad sdp")) },
    { name: "call_keys fails", fault: () => void (table.call_keys = new Error("no such call")) },
    { name: "a key does not install", fault: () => void (link.setKeys as ReturnType<typeof vi.fn>).mockRejectedValue(new Error("bad key")) },
  ])("ends the call with a hang-up when $name after the answer was taken", async ({ fault }) => {
    await placeCall();
    fault();
    table.calls = [answeredEntry];
    await tick();
    expect(text()).toContain(NOT_CONNECTED_TEXT);
    expect(sent("call_end")).toEqual([{ id: "c1" }]);
    expect(screen()).toBeNull();
    expect(link.close).toHaveBeenCalled();
  });

  it("asks for the keys again on the next cycle after a null reply, applying the answer once", async () => {
    await placeCall();
    table.call_keys = null;
    table.calls = [answeredEntry];
    await tick();
    expect(text()).toContain("Ringing…");
    table.call_keys = KEYS;
    await tick();
    expect(sent("call_keys")).toEqual([{ id: "c1" }, { id: "c1" }]);
    expect(link.takeAnswer).toHaveBeenCalledTimes(1);
    expect(text()).toContain("Connected");
  });

  it("ends a call the core placed after the user hung up, and stays idle", async () => {
    let reply!: (v: unknown) => void;
    table.call_start = () => new Promise((r) => (reply = r));
    await placeCall();
    expect(text()).toContain("Connecting…");
    await click("Hang up");
    expect(screen()).toBeNull();
    expect(sent("call_end")).toEqual([]); // no id yet: nothing to end in the core
    await act(async () => reply({ call_id: "late" }));
    expect(sent("call_end")).toEqual([{ id: "late" }]);
    table.calls = [{ ...ringingEntry, id: "late" }];
    await tick();
    expect(screen()).toBeNull();
    expect(link.close).toHaveBeenCalled();
  });

  it("reports no end of its own while a hang-up's call_end is on its way", async () => {
    await placeCall();
    table.calls = [answeredEntry];
    await tick();
    let ended!: (v: unknown) => void;
    table.call_end = () => new Promise((r) => (ended = r));
    await click("Hang up");
    table.calls = [];
    await tick();
    await act(async () => ended(null));
    expect(text()).not.toContain("Call ended.");
    expect(screen()).toBeNull();
  });

  it("tells the user when the peer never answered", async () => {
    await placeCall();
    table.calls = [];
    await tick();
    expect(text()).toContain("No answer.");
    expect(screen()).toBeNull();
  });
});

describe("callee", () => {
  const incoming = { id: "in1", peer: "carol", peer_name: "carol", outgoing: false, video: false, level: "base", status: "ringing", offer_sdp: "their-offer" };

  it("rings, accepts and shows the code from the answer", async () => {
    table.calls = [incoming];
    table.call_answer = KEYS;
    await tick();
    expect(shown.host.querySelector(".call-ring .avatar")?.textContent).toBe("CA");
    await click("Accept");
    await tick(0);
    expect(link.answer).toHaveBeenCalledWith("their-offer");
    expect(sent("call_answer")).toEqual([{ id: "in1", sdp: "answer-sdp" }]);
    expect(text()).toContain("Connected");
    expect(text()).toContain("123 456");
  });

  it("shows why an accept failed and ends the call in the core", async () => {
    table.calls = [incoming];
    table.call_answer = new Error("The caller hung up.");
    await tick();
    await click("Accept");
    await tick(0);
    expect(text()).toContain("The caller hung up.");
    expect(sent("call_end")).toEqual([{ id: "in1" }]);
    expect(screen()).toBeNull();
  });
});
