// Below the thread: who may not write is told so; everyone else gets the level and rules
// tools, the rules panel and the composer row.
import { Megaphone, Paperclip, SendHorizontal, SlidersHorizontal } from "lucide-react";
import type { KeyboardEvent } from "react";
import { pickFile } from "../../core/native";
import { policyHasRules, type ComposerPolicy } from "../../policy/composerPolicy";
import { LevelSelector } from "../../policy/LevelSelector";
import { PolicyPanel } from "../../policy/PolicyPanel";
import type { ConversationView } from "./views";

export interface ComposerState {
  text: string;
  files: string[];
  policy: ComposerPolicy;
  chosenLevel: string;
  panelOpen: boolean;
}

const baseName = (path: string) => path.split(/[/\\]/).pop() ?? path;

function placeholder(paused: boolean, brinted: boolean): string {
  if (paused) return "Re-verify to continue";
  if (brinted) return "Write the lines to reveal one by one (Shift+Enter for a new line)";
  return "Write a message";
}

export function Composer({
  c,
  state,
  change,
  effectiveLevel,
  busy,
  sendingPaused,
  onSend,
}: {
  c: ConversationView;
  state: ComposerState;
  change: (patch: Partial<ComposerState>) => void;
  effectiveLevel: string;
  busy: boolean;
  sendingPaused: boolean;
  onSend: () => void;
}) {
  if (c.kind !== "direct" && !c.member) {
    return (
      <div className="composer muted" style={{ justifyContent: "center" }}>
        You are no longer a member of this {c.kind}.
      </div>
    );
  }
  if (c.kind === "channel" && !c.owner) {
    return (
      <div className="composer muted" style={{ justifyContent: "center" }}>
        <Megaphone size={14} /> Only the channel owner can post here.
      </div>
    );
  }
  const { policy, files } = state;
  const rulesOn = policyHasRules(policy);
  const attach = async () => {
    const path = await pickFile("Attach a file");
    if (path) change({ files: [...state.files, path] });
  };
  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key !== "Enter" || e.shiftKey) return;
    e.preventDefault();
    onSend();
  };
  return (
    <>
      <div className="composer-tools">
        <LevelSelector value={effectiveLevel} onChange={(id) => policy.brinted || change({ chosenLevel: id })} />
        <button className={rulesOn ? "btn sm primary" : "btn sm"} aria-expanded={state.panelOpen} onClick={() => change({ panelOpen: !state.panelOpen })}>
          <SlidersHorizontal size={14} /> {rulesOn ? "Rules on" : "Message rules"}
        </button>
        {policy.brinted && <span className="faint">Rariv-Oduzeze is always sent at Ultra.</span>}
      </div>
      {state.panelOpen && <PolicyPanel p={policy} set={(p) => change({ policy: p })} hasFiles={files.length > 0} />}
      <div className="composer">
        <button className="btn ghost" aria-label="Attach file" disabled={policy.brinted} onClick={attach}>
          <Paperclip size={16} />
        </button>
        <div className="grow">
          {files.length > 0 && (
            <div className="faint" style={{ marginBottom: 6 }}>
              {files.map(baseName).join(", ")}
            </div>
          )}
          <textarea
            className="input"
            rows={policy.brinted ? 3 : 1}
            placeholder={placeholder(sendingPaused, policy.brinted)}
            disabled={sendingPaused}
            value={state.text}
            onChange={(e) => change({ text: e.target.value })}
            onKeyDown={onKey}
          />
        </div>
        <button className="btn primary" aria-label="Send" disabled={busy || sendingPaused} onClick={onSend}>
          <SendHorizontal size={16} />
        </button>
      </div>
    </>
  );
}
