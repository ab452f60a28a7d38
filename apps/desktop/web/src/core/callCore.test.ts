import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { callCore, devBridgeOutcome, errorText, NO_CORE_TEXT } from "./callCore";
import { bridgeSettingsFromFragment, devBridgeToken, inDesktopShell, runServerOrigin, tokenFromFragment } from "./env";

describe("dev bridge replies", () => {
  it.each([
    [500, { error: "Locked" }, { ok: false, error: "Locked" }],
    [500, {}, { ok: false, error: "Request failed" }],
    [500, { error: null }, { ok: false, error: "Request failed" }],
    [401, "unauthorized", { ok: false, error: "Request failed" }],
    [200, { error: "x", more: 1 }, { ok: true, value: { error: "x", more: 1 } }],
    [204, null, { ok: true, value: null }],
  ])("status %s with %j", (status, body, outcome) => expect(devBridgeOutcome(status, body)).toEqual(outcome));
});

describe("token in the URL fragment", () => {
  it.each([
    ["#devbridge=abc_DEF-123", "abc_DEF-123"],
    ["#x=1&devbridge=tok&y=2", "tok"],
    ["#devbridge=tok%20rest", "tok"],
    ["#devbridge=", null],
    ["#devbridge=%41", null],
    ["#other=1", null],
  ])("%s gives %s", (fragment, token) => expect(tokenFromFragment(fragment)).toBe(token));

  beforeEach(() => window.sessionStorage.clear());

  it("keeps the token for the tab and lets a later fragment replace it", () => {
    window.location.hash = "#devbridge=first";
    expect(devBridgeToken()).toBe("first");
    window.location.hash = "";
    expect(devBridgeToken()).toBe("first");
    window.location.hash = "#devbridge=second";
    expect(devBridgeToken()).toBe("second");
    window.location.hash = "#devbridge=";
    expect(devBridgeToken()).toBe("second");
  });
});

describe("settings beside the token", () => {
  it.each([
    ["#devbridge=t", 1430, null],
    ["#devbridge=t&bridge=1431&server=http%3A%2F%2F127.0.0.1%3A8443", 1431, "http://127.0.0.1:8443"],
    ["#devbridge=t&server=https%3A%2F%2Fexample.test", 1430, "https://example.test"],
    ["#devbridge=t&bridge=0", 1430, null],
    ["#devbridge=t&bridge=65536", 1430, null],
    ["#devbridge=t&bridge=14x", 1430, null],
    ["#devbridge=t&server=http%3A%2F%2Fexample.test", 1430, null],
    ["#devbridge=t&server=https%3A%2F%2Fexample.test%2Fpath", 1430, null],
    ["#devbridge=t&server=javascript%3Aalert(1)", 1430, null],
  ])("%s gives port %s and server %s", (fragment, port, server) =>
    expect(bridgeSettingsFromFragment(fragment)).toEqual({ port, server }));

  beforeEach(() => {
    window.sessionStorage.clear();
    document.head.innerHTML = "";
  });

  it("the server origin comes from the shell's document, then the bridge's address, then the build", () => {
    expect(runServerOrigin("https://built.test")).toBe("https://built.test");
    window.location.hash = "#server=https%3A%2F%2Fstray.test";
    devBridgeToken();
    expect(runServerOrigin("https://built.test")).toBe("https://built.test");
    window.location.hash = "#devbridge=t&server=http%3A%2F%2F127.0.0.1%3A8443";
    devBridgeToken();
    expect(runServerOrigin("https://built.test")).toBe("http://127.0.0.1:8443");
    document.head.innerHTML = '<meta name="vova-server-origin" content="http://127.0.0.1:9000">';
    expect(runServerOrigin("https://built.test")).toBe("http://127.0.0.1:9000");
    window.location.hash = "#devbridge=t";
    devBridgeToken();
    document.head.innerHTML = "";
    expect(runServerOrigin("https://built.test")).toBe("https://built.test");
  });
});

describe("callCore through the dev bridge", () => {
  beforeEach(() => {
    window.sessionStorage.clear();
    window.location.hash = "";
  });
  afterEach(() => vi.unstubAllGlobals());

  it("runs outside the shell here", () => expect(inDesktopShell).toBe(false));

  it("fails at once without a token", async () => {
    const fetch = vi.fn();
    vi.stubGlobal("fetch", fetch);
    await expect(callCore("status")).rejects.toThrow(NO_CORE_TEXT);
    expect(fetch).not.toHaveBeenCalled();
  });

  it.each([
    ["#devbridge=tok", "http://127.0.0.1:1430/rpc/status"],
    ["#devbridge=tok&bridge=1431", "http://127.0.0.1:1431/rpc/status"],
  ])("with %s posts the arguments and the token to %s and reads the reply", async (fragment, url) => {
    window.location.hash = fragment;
    const fetch = vi.fn(async () => new Response(JSON.stringify({ unlocked: false }), { status: 200 }));
    vi.stubGlobal("fetch", fetch);
    await expect(callCore("status", { a: 1 })).resolves.toEqual({ unlocked: false });
    expect(fetch).toHaveBeenCalledWith(url, {
      method: "POST",
      headers: { "content-type": "application/json", authorization: "Bearer tok" },
      body: '{"a":1}',
    });
  });

  it("takes the port of a later bridge's address, and the default when it names none", async () => {
    const fetch = vi.fn(async () => new Response("{}", { status: 200 }));
    vi.stubGlobal("fetch", fetch);
    for (const [fragment, port] of [["#devbridge=a&bridge=1500", 1500], ["", 1500], ["#devbridge=b", 1430]] as const) {
      window.location.hash = fragment;
      await callCore("status");
      expect(fetch).toHaveBeenLastCalledWith(`http://127.0.0.1:${port}/rpc/status`, expect.anything());
    }
  });

  it("fails with the error text, or the parser's when the body is no JSON", async () => {
    window.location.hash = "#devbridge=tok";
    vi.stubGlobal("fetch", async () => new Response('{"error":"Locked"}', { status: 500 }));
    await expect(callCore("sync")).rejects.toThrow("Locked");
    vi.stubGlobal("fetch", async () => new Response("<html>", { status: 200 }));
    const e = await callCore("sync").catch((x) => x);
    expect(errorText(e)).toMatch(/JSON/);
  });
});

describe("errorText", () => {
  it.each([
    [new Error("boom"), "boom"],
    ["Locked", "Locked"],
    [{ message: "m" }, "m"],
    [42, "42"],
  ])("%j gives %s", (e, text) => expect(errorText(e)).toBe(text));
});
