import { describe, expect, it } from "vitest";
import { decodeBase64Url, preferVp8 } from "./sdp";

const sdp = (...lines: string[]) => lines.join("\r\n");

describe("preferVp8", () => {
  it.each([
    { name: "no video line", in: sdp("v=0", "m=audio 9 UDP/TLS/RTP/SAVPF 111", "a=rtpmap:111 opus/48000/2", "") },
    { name: "no VP8", in: sdp("v=0", "m=video 9 UDP/TLS/RTP/SAVPF 96 97", "a=rtpmap:96 H264/90000", "") },
  ])("leaves a description with $name unchanged", ({ in: text }) => {
    expect(preferVp8(text)).toBe(text);
  });

  it("moves every VP8 type of the description to the front of the first video line only", () => {
    const got = preferVp8(
      sdp(
        "m=video 9 UDP/TLS/RTP/SAVPF 96 97 98 99",
        "a=rtpmap:96 H264/90000",
        "a=rtpmap:98 VP8/90000",
        "a=rtpmap:100 vp8/90000",
        "m=video 9 UDP/TLS/RTP/SAVPF 96 98",
        "",
      ),
    ).split("\r\n");
    expect(got[0]).toBe("m=video 9 UDP/TLS/RTP/SAVPF 98 100 96 97 99");
    expect(got[4]).toBe("m=video 9 UDP/TLS/RTP/SAVPF 96 98");
    expect(got[5]).toBe("");
  });
});

describe("decodeBase64Url", () => {
  it("decodes a 43-character key to 32 bytes, URL alphabet included", () => {
    const key = "-_" + "A".repeat(41);
    const bytes = decodeBase64Url(key);
    expect(bytes.length).toBe(32);
    expect([bytes[0], bytes[1]]).toEqual([0xfb, 0xf0]);
  });
});
