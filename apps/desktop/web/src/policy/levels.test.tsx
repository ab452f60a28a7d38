import { afterEach, describe, expect, it, vi } from "vitest";
import { mount, type Mounted } from "../testing/mount";
import { LevelBadge } from "./LevelBadge";
import { LevelSelector } from "./LevelSelector";
import { LevelTable } from "./levels";

let m: Mounted | null = null;
afterEach(() => {
  m?.unmount();
  m = null;
});

describe("LevelTable", () => {
  it("lists the ids the core takes, in screen order, with middle dots in the blurbs", () => {
    expect(LevelTable.map((l) => [l.id, l.name])).toEqual([
      ["base", "Base"],
      ["strong", "Strong"],
      ["ultra", "Ultra"],
    ]);
    expect(LevelTable[0].blurb).toBe("Post-quantum hybrid \u00b7 NIST level 3");
    expect(LevelTable[1].blurb).toBe("Post-quantum hybrid \u00b7 NIST level 5");
  });
});

describe("LevelBadge", () => {
  it.each([
    ["ultra", "lvl lvl-ultra", "Ultra", "Ultra: Level 5 across four independent algorithm families"],
    ["strong", "lvl lvl-strong", "Strong", "Strong: Post-quantum hybrid · NIST level 5"],
    ["unknown", "lvl lvl-base", "Base", "Base: Post-quantum hybrid · NIST level 3"],
    [undefined, "lvl lvl-base", "Base", "Base: Post-quantum hybrid · NIST level 3"],
    [null, "lvl lvl-base", "Base", "Base: Post-quantum hybrid · NIST level 3"],
  ])("shows %s as %s", (level, cls, name, title) => {
    m = mount(<LevelBadge level={level} />);
    const badge = m.host.querySelector("span")!;
    expect(badge.className).toBe(cls);
    expect(badge.textContent?.trim()).toBe(name);
    expect(badge.title).toBe(title);
    expect(badge.querySelector("svg")).not.toBeNull();
  });
});

describe("LevelSelector", () => {
  it("marks the chosen level and reports every click, the chosen one included", () => {
    const onChange = vi.fn();
    m = mount(<LevelSelector value="strong" onChange={onChange} />);
    const group = m.host.querySelector('[role="radiogroup"]')!;
    expect(group.getAttribute("aria-label")).toBe("Encryption strength");
    const radios = [...group.querySelectorAll<HTMLButtonElement>('[role="radio"]')];
    expect(radios.map((r) => [r.textContent?.trim(), r.getAttribute("aria-checked"), r.className])).toEqual([
      ["Base", "false", ""],
      ["Strong", "true", "on"],
      ["Ultra", "false", ""],
    ]);
    expect(radios[0].title).toBe(
      "Post-quantum hybrid · NIST level 3. X25519 + ML-KEM-768 key exchange, Ed25519 + ML-DSA-65 signatures.",
    );
    radios[1].click();
    radios[2].click();
    expect(onChange.mock.calls).toEqual([["strong"], ["ultra"]]);
    expect(radios[1].getAttribute("aria-checked")).toBe("true");
  });
});
