// Text helpers for the descriptions and keys the core hands over.

// The frame format keeps the VP8 payload header in the clear, so VP8 must be the codec
// both sides pick: its payload types go first on the video line.
export function preferVp8(sdp: string): string {
  const lines = sdp.split("\r\n");
  const at = lines.findIndex((l) => l.startsWith("m=video"));
  if (at < 0) return sdp;
  const vp8: string[] = [];
  for (const l of lines) {
    const m = /^a=rtpmap:(\d+) vp8\/90000/i.exec(l);
    if (m) vp8.push(m[1]);
  }
  if (vp8.length === 0) return sdp;
  const fields = lines[at].split(" ");
  lines[at] = [...fields.slice(0, 3), ...vp8, ...fields.slice(3).filter((f) => !vp8.includes(f))].join(" ");
  return lines.join("\r\n");
}

export function decodeBase64Url(text: string): Uint8Array<ArrayBuffer> {
  let b64 = text.replace(/-/g, "+").replace(/_/g, "/");
  while (b64.length % 4 !== 0) b64 += "=";
  const bin = atob(b64);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}
