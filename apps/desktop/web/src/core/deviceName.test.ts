import { describe, expect, it } from "vitest";
import { defaultDeviceName } from "./deviceName";

describe("defaultDeviceName", () => {
  it.each([
    ["Win32", "Mozilla/5.0 (Windows NT 10.0; Win64; x64)", false, "My PC"],
    ["Linux x86_64", "Mozilla/5.0 (X11; Linux x86_64)", false, "My computer"],
    ["", "", false, "My computer"],
    ["MacIntel", "Mozilla/5.0 (Macintosh)", false, "My Mac"],
    ["MacIntel", "Mozilla/5.0 (Macintosh)", true, "My iPad"],
    ["iPad", "", false, "My iPad"],
    ["Linux armv8l", "Mozilla/5.0 (Linux; Android 14)", true, "My phone"],
    ["Linux", "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0)", true, "My iPhone"],
  ])("%s / %s / touch %s gives %s", (platform, ua, touch, name) => expect(defaultDeviceName(platform, ua, touch)).toBe(name));
});
