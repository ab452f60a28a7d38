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

type Flag = "read_once" | "no_forward" | "no_copy" | "screen_protect";

// The protections that a line-by-line message locks on; each row sets its own flag.
const FLAG_ROWS: { flag: Flag; icon: ReactNode; label: string; hint: string; who: Enforcer }[] = [
  { flag: "read_once", icon: <Flame size={ICON} />, label: "View once", hint: "Deleted from their device after they open it", who: "app" },
  { flag: "no_forward", icon: <Ban size={ICON} />, label: "No forwarding", hint: "Can't be re-sent or added to a vault", who: "app" },
  { flag: "no_copy", icon: <CopyX size={ICON} />, label: "No copying or saving", hint: "Text can't be copied; files open view-only", who: "app" },
  { flag: "screen_protect", icon: <EyeOff size={ICON} />, label: "Block screenshots", hint: "Asks their device to hide it from screen capture", who: "request" },
];

function FlagOption({ row, p, set }: { row: (typeof FLAG_ROWS)[number]; p: ComposerPolicy; set: (p: ComposerPolicy) => void }) {
  return (
    <PolicyOption
      on={p[row.flag]}
      set={(on) => set({ ...p, [row.flag]: on })}
      icon={row.icon}
      label={row.label}
      hint={row.hint}
      who={row.who}
      disabled={p.brinted}
    />
  );
}

export function PolicyPanel({ p, set, hasFiles }: { p: ComposerPolicy; set: (p: ComposerPolicy) => void; hasFiles: boolean }) {
  const [viewOnce, ...others] = FLAG_ROWS;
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
      <FlagOption row={viewOnce} p={p} set={set} />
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
      {others.map((row) => (
        <FlagOption key={row.flag} row={row} p={p} set={set} />
      ))}
    </div>
  );
}
