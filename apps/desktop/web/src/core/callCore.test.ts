import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { callCore, devBridgeOutcome, DEV_BRIDGE_URL, errorText, NO_CORE_TEXT } from "./callCore";
import { devBridgeToken, inDesktopShell, tokenFromFragment } from "./env";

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

  it("posts the arguments with the token and reads the reply", async () => {
    window.location.hash = "#devbridge=tok";
    const fetch = vi.fn(async () => new Response(JSON.stringify({ unlocked: false }), { status: 200 }));
    vi.stubGlobal("fetch", fetch);
    await expect(callCore("status", { a: 1 })).resolves.toEqual({ unlocked: false });
    expect(fetch).toHaveBeenCalledWith(DEV_BRIDGE_URL + "status", {
      method: "POST",
      headers: { "content-type": "application/json", authorization: "Bearer tok" },
      body: '{"a":1}',
    });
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
