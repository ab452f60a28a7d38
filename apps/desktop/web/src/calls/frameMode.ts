// How this web view lets the page reach encoded frames. Encoded insertable streams are
// preferred; `?e2ee=script` forces the script transform where it exists, so that both
// modes can be exercised on one engine.
export type FrameMode = "streams" | "script";

export function pickFrameMode(search: string = globalThis.location?.search ?? "", scope: object = globalThis): FrameMode | null {
  const g = scope as { RTCRtpScriptTransform?: unknown; RTCRtpSender?: { prototype?: object } };
  const hasScript = typeof g.RTCRtpScriptTransform === "function";
  const hasStreams = !!g.RTCRtpSender?.prototype && "createEncodedStreams" in g.RTCRtpSender.prototype;
  if (new URLSearchParams(search).get("e2ee") === "script" && hasScript) return "script";
  if (hasStreams) return "streams";
  if (hasScript) return "script";
  return null;
}
