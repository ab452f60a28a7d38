import { Ban, CopyX, EyeOff, Flame, Lock, Timer, TimerReset } from "lucide-react";
import type { ReactNode } from "react";
import { ExpireAfterReadOptions, ExpireInOptions, withBrinted, type ComposerPolicy } from "./composerPolicy";
import { EnforcementTag, type Enforcer } from "./enforcement";
import { PolicyOption } from "./PolicyOption";

const ICON = 15;

// A timer rule: a plain row (not a label) with a select of fixed choices.
function DurationOption({
  value,
  set,
  icon,
  label,
  hint,
  who,
  options,
}: {
  value: number;
  set: (seconds: number) => void;
  icon: ReactNode;
  label: string;
  hint: string;
  who: Enforcer;
  options: readonly [number, string][];
}) {
  return (
    <div className="opt">
      <span className="opt-ico">{icon}</span>
      <span className="grow">
        <b>{label}</b>
        <span className="faint">{hint}</span>
      </span>
      <select className="input sm" aria-label={label} value={value} onChange={(e) => set(Number(e.target.value))}>
        {options.map(([seconds, text]) => (
          <option key={seconds} value={seconds}>
            {text}
          </option>
        ))}
      </select>
      <EnforcementTag who={who} />
    </div>
  );
}

export function PolicyPanel({ p, set, hasFiles }: { p: ComposerPolicy; set: (p: ComposerPolicy) => void; hasFiles: boolean }) {
  const flag = (name: "read_once" | "no_forward" | "no_copy" | "screen_protect") => (on: boolean) => set({ ...p, [name]: on });
  return (
    <div className="policy-panel" role="group" aria-label="Message options">
      <PolicyOption
        on={p.brinted}
        set={(on) => set(withBrinted(p, on))}
        icon={<Lock size={ICON} />}
        label="Rariv-Oduzeze"
        hint={
          hasFiles
            ? "Text only — remove attachments to use"
            : "Sent at Ultra. The reader sees one line at a time; each line is destroyed as the next appears."
        }
        who="app"
        disabled={hasFiles}
      />
      <PolicyOption
        on={p.read_once}
        set={flag("read_once")}
        icon={<Flame size={ICON} />}
        label="View once"
        hint="Deleted from their device after they open it"
        who="app"
        disabled={p.brinted}
      />
      <DurationOption
        value={p.expire_in}
        set={(s) => set({ ...p, expire_in: s })}
        icon={<Timer size={ICON} />}
        label="Delete everywhere after"
        hint="Also removes the encrypted copy from the server"
        who="server"
        options={ExpireInOptions}
      />
      <DurationOption
        value={p.expire_after_read}
        set={(s) => set({ ...p, expire_after_read: s })}
        icon={<TimerReset size={ICON} />}
        label="Delete after reading"
        hint="Timer starts when they open it"
        who="app"
        options={ExpireAfterReadOptions}
      />
      <PolicyOption
        on={p.no_forward}
        set={flag("no_forward")}
        icon={<Ban size={ICON} />}
        label="No forwarding"
        hint="Can't be re-sent or added to a vault"
        who="app"
        disabled={p.brinted}
      />
      <PolicyOption
        on={p.no_copy}
        set={flag("no_copy")}
        icon={<CopyX size={ICON} />}
        label="No copying or saving"
        hint="Text can't be copied; files open view-only"
        who="app"
        disabled={p.brinted}
      />
      <PolicyOption
        on={p.screen_protect}
        set={flag("screen_protect")}
        icon={<EyeOff size={ICON} />}
        label="Block screenshots"
        hint="Asks their device to hide it from screen capture"
        who="request"
        disabled={p.brinted}
      />
    </div>
  );
}
