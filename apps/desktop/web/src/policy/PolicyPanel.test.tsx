import { act, useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { mount, type Mounted } from "../testing/mount";
import { DefaultPolicy, type ComposerPolicy } from "./composerPolicy";
import { PolicyPanel } from "./PolicyPanel";

let m: Mounted | null = null;
afterEach(() => {
  m?.unmount();
  m = null;
});

// The panel inside a screen that keeps the policy, as the composer does.
function showPanel(start: ComposerPolicy, hasFiles = false) {
  const seen: { p: ComposerPolicy } = { p: start };
  function Screen() {
    const [p, setP] = useState(start);
    seen.p = p;
    return <PolicyPanel p={p} set={setP} hasFiles={hasFiles} />;
  }
  m = mount(<Screen />);
  const host = m.host;
  const row = (label: string) => [...host.querySelectorAll(".opt")].find((r) => r.querySelector("b")?.textContent === label)!;
  const box = (label: string) => row(label).querySelector<HTMLInputElement>('input[type="checkbox"]')!;
  const select = (label: string) => host.querySelector<HTMLSelectElement>(`select[aria-label="${label}"]`)!;
  return {
    host,
    seen,
    row,
    box,
    select,
    click: (label: string) => act(() => (row(label) as HTMLElement).click()),
    choose: (label: string, value: string) =>
      act(() => {
        const s = select(label);
        s.value = value;
        s.dispatchEvent(new Event("change", { bubbles: true }));
      }),
  };
}

const LOCKED_ROWS = ["View once", "No forwarding", "No copying or saving", "Block screenshots"];

describe("PolicyPanel", () => {
  it("shows the seven rows in order with their enforcement tags", () => {
    const { host } = showPanel(DefaultPolicy);
    const panel = host.querySelector(".policy-panel")!;
    expect(panel.getAttribute("role")).toBe("group");
    expect(panel.getAttribute("aria-label")).toBe("Message options");
    const rows = [...panel.querySelectorAll(".opt")].map((r) => [r.querySelector("b")?.textContent, r.querySelector(".enf")?.className]);
    expect(rows).toEqual([
      ["Rariv-Oduzeze", "enf enf-app"],
      ["View once", "enf enf-app"],
      ["Delete everywhere after", "enf enf-server"],
      ["Delete after reading", "enf enf-app"],
      ["No forwarding", "enf enf-app"],
      ["No copying or saving", "enf enf-app"],
      ["Block screenshots", "enf enf-request"],
    ]);
    expect(host.querySelector(".enf-request")?.getAttribute("title")).toBe(
      "Vozero asks the receiving device, but nothing can guarantee this (for example, a photo of the screen).",
    );
  });

  it("locks the four protections while line by line is on; the timers stay usable", () => {
    const ui = showPanel({ ...DefaultPolicy, expire_in: 3600 });
    ui.click("Rariv-Oduzeze");
    expect(ui.seen.p).toEqual({ ...DefaultPolicy, expire_in: 3600, brinted: true, read_once: true, no_forward: true, no_copy: true, screen_protect: true });
    for (const label of LOCKED_ROWS) {
      expect(ui.box(label).disabled).toBe(true);
      expect(ui.row(label).className).toBe("opt disabled");
      ui.click(label);
    }
    expect(ui.seen.p.read_once && ui.seen.p.no_forward && ui.seen.p.no_copy && ui.seen.p.screen_protect).toBe(true);
    ui.choose("Delete after reading", "10");
    ui.choose("Delete everywhere after", "604800");
    expect([ui.seen.p.expire_after_read, ui.seen.p.expire_in]).toEqual([10, 604800]);
    expect(ui.select("Delete everywhere after").value).toBe("604800");

    ui.click("Rariv-Oduzeze");
    expect(ui.seen.p.brinted).toBe(false);
    expect(ui.seen.p.read_once).toBe(true);
    ui.click("View once");
    expect(ui.seen.p).toMatchObject({ read_once: false, no_forward: true, no_copy: true, screen_protect: true });
  });

  it("toggles each protection on its own when line by line is off", () => {
    const ui = showPanel(DefaultPolicy);
    ui.click("No copying or saving");
    expect(ui.seen.p).toEqual({ ...DefaultPolicy, no_copy: true });
    ui.click("Block screenshots");
    ui.click("No copying or saving");
    expect(ui.seen.p).toEqual({ ...DefaultPolicy, screen_protect: true });
  });

  it.each([
    [true, "Text only — remove attachments to use", true],
    [false, "Sent at Ultra. The reader sees one line at a time; each line is destroyed as the next appears.", false],
  ])("with attachments %s the first row reads its hint and is disabled %s", (hasFiles, hint, disabled) => {
    const ui = showPanel(DefaultPolicy, hasFiles);
    expect(ui.row("Rariv-Oduzeze").querySelector(".faint")?.textContent).toBe(hint);
    expect(ui.box("Rariv-Oduzeze").disabled).toBe(disabled);
    ui.click("Rariv-Oduzeze");
    expect(ui.seen.p.brinted).toBe(!hasFiles);
  });

  it("offers the fixed timer choices", () => {
    const ui = showPanel(DefaultPolicy);
    const options = (label: string) => [...ui.select(label).options].map((o) => [o.value, o.textContent]);
    expect(options("Delete everywhere after")).toEqual([
      ["0", "Off"], ["60", "1 minute"], ["3600", "1 hour"], ["86400", "1 day"], ["604800", "7 days"],
    ]);
    expect(options("Delete after reading")).toEqual([
      ["0", "Off"], ["10", "10 seconds"], ["60", "1 minute"], ["3600", "1 hour"], ["86400", "1 day"],
    ]);
  });
});
