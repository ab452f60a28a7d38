import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ToastProvider } from "../../ui/toast";
import { OnboardingFlow } from "./OnboardingFlow";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const callCore = vi.fn();
vi.mock("../../core/callCore", async (original) => ({
  ...(await original<typeof import("../../core/callCore")>()),
  callCore: (...args: unknown[]) => callCore(...args),
}));

let root: Root;
let host: HTMLDivElement;
const onDone = vi.fn();

async function show(pending = false) {
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
  await act(async () => root.render(<ToastProvider><OnboardingFlow onDone={onDone} pending={pending} /></ToastProvider>));
}

const button = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === text) as HTMLButtonElement;
const field = (label: string) => {
  const l = [...host.querySelectorAll("label")].find((e) => e.textContent?.trim() === label)!;
  return host.ownerDocument.getElementById(l.htmlFor) as HTMLInputElement;
};
async function type(label: string, text: string) {
  const input = field(label);
  const proto = input instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  await act(async () => {
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
const click = (el: HTMLElement) => act(async () => el.click());

describe("OnboardingFlow", () => {
  beforeEach(() => {
    callCore.mockReset();
    onDone.mockReset();
  });
  afterEach(async () => {
    await act(async () => root.unmount());
    host.remove();
    vi.useRealTimers();
  });

  it("keeps step 4 filled in after a failed create_account and shows the core's text as text", async () => {
    callCore.mockRejectedValueOnce(new Error("<b>That name is already taken.</b>"));
    await show();
    await click(button("Create a new account"));
    await type("Email or username", "bob");
    await type("Password", "twelve chars");
    await click(button("Continue"));
    await click(button("Create my identity"));
    await type("Device name", "   ");
    expect(button("Continue").disabled).toBe(true);
    await type("Device name", " desk ");
    await click(button("Continue"));
    await type("Device passphrase", "1234567");
    await type("Confirm passphrase", "1234567");
    expect(button("Create account").disabled).toBe(true);
    await type("Device passphrase", "12345678");
    await type("Confirm passphrase", "12345678");
    await click(button("Create account"));
    expect(callCore).toHaveBeenCalledWith("create_account", expect.objectContaining({ username: "bob", device_name: " desk ", passphrase: "12345678", passphrase2: "12345678" }));
    expect(document.querySelector(".toast.err")?.textContent).toBe("<b>That name is already taken.</b>");
    expect(document.querySelector(".toast.err b")).toBeNull();
    expect(field("Confirm passphrase").value).toBe("12345678");
    expect(button("Create account").disabled).toBe(false);
  });

  it("sends revoke_others false once the box is unticked, and only with a 50-character key", async () => {
    callCore.mockResolvedValue({ account: {} });
    await show();
    await click(button("Recover with my recovery key"));
    await type("Email or username", "bob");
    await type("Recovery key", "A".repeat(49));
    await type("New device passphrase", "12345678");
    expect(button("Recover account").disabled).toBe(true);
    await type("Recovery key", "A".repeat(50));
    await click(host.querySelector<HTMLInputElement>(".check input")!);
    await click(button("Recover account"));
    expect(callCore).toHaveBeenCalledWith("recover", expect.objectContaining({ recovery_code: "A".repeat(50), revoke_others: false }));
    expect(onDone).toHaveBeenCalledTimes(1);
  });

  it("resumes a pending enrollment on the waiting card and stops on a final answer, shown as text", async () => {
    vi.useFakeTimers();
    callCore.mockImplementation(async (cmd: string) => {
      if (cmd === "enrollment_code") return { code: "123 456" };
      return { done: false, ended: "refused", error: "invalid input: enrollment <i>rejected</i>" };
    });
    await show(true);
    expect(button("Back")).toBeUndefined();
    expect(host.querySelector(".code")?.textContent).toBe("Waiting for your other device…");
    await act(async () => vi.advanceTimersByTimeAsync(2500));
    expect(host.querySelector(".code")?.textContent).toBe("123 456");
    await act(async () => vi.advanceTimersByTimeAsync(2500 * 3));
    expect(host.querySelector("[role=alert]")?.textContent).toBe("invalid input: enrollment <i>rejected</i>");
    expect(host.querySelector("[role=alert] i")).toBeNull();
    expect(callCore.mock.calls.filter(([cmd]) => cmd === "complete_enrollment")).toHaveLength(1);
  });
});
