// Runs the calls of the page: polls the core for calls, rings, sets calls up and shows the
// ringing bar and the call screen above everything it wraps.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { syncNow } from "../app/unread";
import { callCore, errorText } from "../core/callCore";
import { toast } from "../ui/toast";
import { CallContext, type CallContextValue } from "./callContext";
import { setUpCall, type CallEvents, type CallKeys, type SetUpCall } from "./callLink";
import { CallScreen, type CallMedia } from "./CallScreen";
import type { CallEntry, CurrentCall } from "./currentCall";
import { pickFrameMode } from "./frameMode";
import { RingBar } from "./RingBar";

export const CALL_POLL_MS = 1500;
const MEDIA_REFRESH_MS = 1000;
const STATS_MS = 1500;

export const NO_CALLS_TEXT = "This device can't apply post-quantum frame encryption, so calls are unavailable.";
export const DECLINED_TEXT = "Calls need frame encryption this device can't provide; the call was declined.";
export const NOT_CONNECTED_TEXT = "The call could not connect.";

type Props = {
  children: ReactNode;
  // Stand-ins for the media side and the web view's abilities, for tests without WebRTC.
  setUp?: SetUpCall;
  supported?: boolean;
};

const endCall = (id: string) => callCore("call_end", { id }).catch(() => {});

export function CallController({ children, setUp = setUpCall, supported: supportedOverride }: Props) {
  const supported = useMemo(() => supportedOverride ?? pickFrameMode() !== null, [supportedOverride]);
  // The call and the ringing entry live in refs so that poll cycles and set-ups that
  // finish late see the present, not the render they started in.
  const callRef = useRef<CurrentCall | null>(null);
  const ringingRef = useRef<CallEntry | null>(null);
  const [call, setCall] = useState<CurrentCall | null>(null);
  const [ringing, setRinging] = useState<CallEntry | null>(null);
  const [muted, setMuted] = useState(false);
  const [cameraOff, setCameraOff] = useState(false);
  const [, setStats] = useState<Record<string, unknown>>({});
  const media: CallMedia = {
    remoteVideo: useRef<HTMLVideoElement>(null),
    remoteAudio: useRef<HTMLAudioElement>(null),
    localVideo: useRef<HTMLVideoElement>(null),
  };

  const setRing = (entry: CallEntry | null) => {
    ringingRef.current = entry;
    setRinging(entry);
  };
  // Changes the call only while it is still the one on screen; false once it is gone.
  const update = (c: CurrentCall, patch: Partial<CurrentCall>): boolean => {
    if (callRef.current !== c) return false;
    Object.assign(c, patch);
    setCall({ ...c });
    return true;
  };
  const show = (c: CurrentCall | null) => {
    callRef.current = c;
    setCall(c && { ...c });
  };

  const release = useCallback((c: CurrentCall) => {
    c.link?.close();
    if (callRef.current !== c) return;
    for (const el of [media.remoteVideo.current, media.remoteAudio.current, media.localVideo.current]) {
      if (!el) continue;
      try {
        el.pause();
      } catch {
        // An element that refuses to pause is detached all the same.
      }
      el.srcObject = null;
    }
    show(null);
    setMuted(false);
    setCameraOff(false);
  }, []);

  const hangUp = useCallback(async () => {
    const c = callRef.current;
    if (!c || c.ending) return;
    // While `call_end` is on its way the core may already have dropped the call; a poll
    // cycle must not then report "Call ended." for the user's own hang-up.
    c.ending = true;
    if (c.id) await endCall(c.id);
    release(c);
  }, [release]);

  const attachRemote = useCallback(() => {
    const c = callRef.current;
    const remote = c?.link?.remote;
    if (!remote) return;
    for (const el of [media.remoteVideo.current, media.remoteAudio.current]) {
      if (!el) continue;
      if (el.srcObject !== remote) el.srcObject = remote;
      if (el.paused) el.play?.()?.catch(() => {});
    }
  }, []);

  const eventsFor = (c: CurrentCall): CallEvents => ({
    onRemoteTrack: attachRemote,
    onFailed: () => {
      if (callRef.current !== c) return;
      toast(NOT_CONNECTED_TEXT, true);
      void hangUp();
    },
  });

  const start = useCallback(
    async (peer: string, peerName: string, video: boolean, level: string) => {
      if (callRef.current) return;
      if (!supported) {
        toast(NO_CALLS_TEXT, true);
        return;
      }
      const c: CurrentCall = { peer, peerName, outgoing: true, video, level, status: "connecting", answered: false, answerApplied: false };
      show(c);
      const gone = () => callRef.current !== c;
      try {
        // The caller has no call id yet; this one only names its keys inside the page.
        const link = await setUp(crypto.randomUUID(), video, eventsFor(c));
        c.link = link;
        // A hang-up during the set-up has already released the call: close what it made.
        if (gone()) return link.close();
        update(c, { video: link.video });
        const sdp = await link.offer();
        if (gone()) return;
        const reply = await callCore<{ call_id: string }>("call_start", { peer, video: c.video, sdp, level });
        if (gone()) {
          // The user hung up while the core was placing the call: without this the peer
          // would ring for a call nobody is on.
          void endCall(reply.call_id);
          return;
        }
        update(c, { id: reply.call_id, status: "ringing" });
      } catch (e) {
        if (gone()) return;
        toast(errorText(e), true);
        release(c);
      }
    },
    [supported, setUp, release],
  );

  const accept = useCallback(async () => {
    const entry = ringingRef.current;
    setRing(null);
    if (!entry) return;
    if (!supported) {
      await endCall(entry.id);
      toast(DECLINED_TEXT, true);
      return;
    }
    const c: CurrentCall = {
      id: entry.id,
      peer: entry.peer ?? "",
      peerName: entry.peer_name ?? "",
      outgoing: false,
      video: !!entry.video,
      level: entry.level ?? "",
      status: "connecting",
      answered: false,
      answerApplied: false,
    };
    show(c);
    const gone = () => callRef.current !== c;
    try {
      const link = await setUp(entry.id, c.video, eventsFor(c));
      c.link = link;
      if (gone()) return link.close();
      update(c, { video: link.video });
      const sdp = await link.answer(entry.offer_sdp ?? "");
      if (gone()) return;
      const keys = await callCore<CallKeys>("call_answer", { id: entry.id, sdp });
      if (gone()) return;
      await link.setKeys(keys);
      update(c, { status: "active", sas: keys.sas });
    } catch (e) {
      if (gone()) return;
      toast(errorText(e), true);
      await endCall(entry.id);
      release(c);
    }
  }, [supported, setUp, release]);

  const decline = useCallback(async () => {
    const entry = ringingRef.current;
    setRing(null);
    if (entry) await endCall(entry.id);
  }, []);

  // The caller's side of an answer. Once `answered` is set the call either becomes active
  // or ends: a caller left on "Ringing…" over a connection that can never carry media is
  // worse than a clear failure.
  const takeAnswer = async (c: CurrentCall, answerSdp: string) => {
    const link = c.link;
    if (!link || !c.id) return;
    try {
      if (!c.answerApplied) {
        await link.takeAnswer(answerSdp);
        c.answerApplied = true;
      }
      if (callRef.current !== c) return;
      const keys = await callCore<CallKeys | null>("call_keys", { id: c.id });
      if (callRef.current !== c) return;
      if (keys === null) {
        // The core has no keys yet: let the next cycle ask again.
        c.answered = false;
        return;
      }
      await link.setKeys(keys);
      update(c, { status: "active", sas: keys.sas });
    } catch {
      if (callRef.current !== c) return;
      toast(NOT_CONNECTED_TEXT, true);
      await hangUp();
    }
  };

  useEffect(() => {
    let alive = true;
    const cycle = async () => {
      let list: CallEntry[];
      try {
        await syncNow(callCore);
        list = (await callCore<CallEntry[]>("calls")) ?? [];
      } catch {
        return; // the next cycle comes on time
      }
      if (!alive || !Array.isArray(list)) return;
      const c = callRef.current;
      if (!c) {
        const next = list.find((e) => e.outgoing === false && e.status === "ringing") ?? null;
        if (next?.id !== ringingRef.current?.id || !next) setRing(next);
        return;
      }
      if (!c.id || c.ending) return;
      const entry = list.find((e) => e.id === c.id);
      if (!entry) {
        if (c.status === "connecting") return;
        toast(c.status === "ringing" ? "No answer." : "Call ended.");
        release(c);
        return;
      }
      if (c.outgoing && entry.status === "active" && entry.answer_sdp && !c.answered) {
        c.answered = true;
        await takeAnswer(c, entry.answer_sdp);
      }
    };
    void cycle();
    const timer = setInterval(() => void cycle(), CALL_POLL_MS);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, []);

  // Remote media: on every change of the call and every second, since a track can arrive
  // before the element that shows it exists.
  useEffect(() => {
    if (!call) return;
    attachRemote();
    const local = call.link?.local;
    const preview = media.localVideo.current;
    if (local && preview && preview.srcObject !== local) {
      preview.srcObject = local;
      preview.play?.()?.catch(() => {});
    }
    const timer = setInterval(attachRemote, MEDIA_REFRESH_MS);
    return () => clearInterval(timer);
  }, [call, attachRemote]);

  const active = call?.status === "active" && !!call.link;
  useEffect(() => {
    const link = callRef.current?.link;
    if (!active || !link) {
      setStats({});
      return;
    }
    const timer = setInterval(() => {
      link.snapshot().then(setStats, () => setStats({}));
    }, STATS_MS);
    return () => clearInterval(timer);
  }, [active]);

  const toggleTracks = (kind: "audio" | "video", off: boolean, set: (v: boolean) => void) => {
    const local = callRef.current?.link?.local;
    const tracks = kind === "audio" ? local?.getAudioTracks() : local?.getVideoTracks();
    for (const t of tracks ?? []) t.enabled = off;
    set(!off);
  };

  const value: CallContextValue = useMemo(() => ({ start, supported }), [start, supported]);
  return (
    <CallContext.Provider value={value}>
      {children}
      {ringing && !call && <RingBar entry={ringing} onAccept={() => void accept()} onDecline={() => void decline()} />}
      {call && (
        <CallScreen
          call={call}
          media={media}
          muted={muted}
          cameraOff={cameraOff}
          onMute={() => toggleTracks("audio", muted, setMuted)}
          onCamera={() => toggleTracks("video", cameraOff, setCameraOff)}
          onHangUp={() => void hangUp()}
        />
      )}
    </CallContext.Provider>
  );
}
