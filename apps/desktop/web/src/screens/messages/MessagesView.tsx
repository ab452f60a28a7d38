// The Messages screen: conversations on the left, the selected thread and its composer on
// the right. Every list is the last reply of a polled core command; the only content kept
// here is the copy of each message the user opened, while it may still be shown.
import { MessageCircle, ShieldAlert } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { Account } from "../../app/account";
import type { Nav, NavValue } from "../../app/routes";
import { callCore } from "../../core/callCore";
import { visibleName } from "../../core/format";
import { pickSavePath, setScreenProtection } from "../../core/native";
import { DefaultPolicy, sendLevel } from "../../policy/composerPolicy";
import { EmptyState } from "../../ui/EmptyState";
import { runWithToast } from "../../ui/toast";
import { NewConversationStart, type NewConversationFields } from "../conversations/dialogProps";
import { GroupMembersDialog, type GroupInfo } from "../conversations/GroupMembersDialog";
import { NewConversationDialog } from "../conversations/NewConversationDialog";
import { Composer, type ComposerState } from "./Composer";
import { ConversationList } from "./ConversationList";
import { keepOpened } from "./keepOpened";
import { useGrowingTail } from "./growingTail";
import { MessageBubble, type BubbleActions } from "./MessageBubble";
import { protectionWanted } from "./protection";
import { reuseUnchanged } from "./reuseUnchanged";
import { RorivReader, type ReaderState, type RevealedLine } from "./RorivReader";
import { ThreadHead } from "./ThreadHead";
import type { ContactView, ConversationView, MessageView } from "./views";

export const REFRESH_MS = 4000;

const ComposerStart: ComposerState = { text: "", files: [], policy: DefaultPolicy, chosenLevel: "base", panelOpen: false };

export function MessagesView({ account, nav, initial }: { account: Account; nav: Nav; initial: NavValue | undefined }) {
  const [list, setList] = useState<ConversationView[]>([]);
  const [contacts, setContacts] = useState<ContactView[]>([]);
  const [selectedId, setSelectedId] = useState<string | null>(typeof initial?.conv === "string" ? initial.conv : null);
  const [thread, setThread] = useState<MessageView[]>([]);
  const [composer, setComposer] = useState<ComposerState>(ComposerStart);
  const [opened, setOpened] = useState<Map<string, MessageView>>(() => new Map());
  const [reader, setReader] = useState<ReaderState | null>(null);
  const [groupInfo, setGroupInfo] = useState<GroupInfo | null>(null);
  const [newOpen, setNewOpen] = useState(initial?.compose === true);
  const [newFields, setNewFields] = useState<NewConversationFields>(NewConversationStart);
  const { busy, run } = runWithToast();
  // Refreshes read the selection at the moment they run, also when a dialog selects a new
  // conversation and refreshes in the same turn.
  const selectedRef = useRef(selectedId);
  // Enter is not tied to the disabled Send button: without this a second Enter during a
  // slow send would send the same text again.
  const sending = useRef(false);
  const bodyRef = useRef<HTMLDivElement>(null);

  const select = useCallback((id: string | null) => {
    selectedRef.current = id;
    setSelectedId(id);
  }, []);

  const refresh = useCallback(async () => {
    try {
      const convs = await callCore<ConversationView[]>("conversations");
      setList((prev) => reuseUnchanged(prev, convs));
      const people = await callCore<ContactView[]>("contacts");
      setContacts(people);
      const conv = selectedRef.current;
      if (conv === null) return;
      const messages = await callCore<MessageView[]>("messages", { conv });
      setThread((prev) => reuseUnchanged(prev, messages));
      setOpened((o) => keepOpened(o, messages, Date.now() / 1000));
    } catch {
      // A failed poll shows nothing; the next period tries again.
    }
  }, []);

  useEffect(() => {
    void refresh();
    const timer = setInterval(() => void refresh(), REFRESH_MS);
    return () => clearInterval(timer);
  }, [selectedId, refresh]);

  useEffect(() => {
    callCore<{ default_level?: string }>("crypto_details")
      .then((d) => {
        const level = d?.default_level;
        if (level) setComposer((s) => ({ ...s, chosenLevel: level }));
      })
      .catch(() => {});
  }, []);

  const wanted = protectionWanted(reader !== null, opened, thread);
  const firstProtection = useRef(true);
  useEffect(() => {
    if (!firstProtection.current) setScreenProtection(false);
    firstProtection.current = false;
    setScreenProtection(wanted);
  }, [wanted]);
  useEffect(() => () => setScreenProtection(false), []);

  useEffect(() => {
    const body = bodyRef.current;
    if (body) body.scrollTop = body.scrollHeight;
  }, [thread.length, selectedId]);

  const rendered = useGrowingTail(thread.length, selectedId);
  const selected = list.find((c) => c.id === selectedId);
  const others = selected ? selected.members.filter((m) => m !== account.account_id) : [];
  const memberContacts = contacts.filter((c) => others.includes(c.account_id));
  const sendingPaused = memberContacts.some((c) => c.state === "credential_changed" || c.state === "warning");
  const effectiveLevel = sendLevel(composer.policy, composer.chosenLevel);
  const change = useCallback((patch: Partial<ComposerState>) => setComposer((s) => ({ ...s, ...patch })), []);

  const send = async () => {
    const { text, files, policy } = composer;
    if (!selected || sending.current || (text.trim() === "" && files.length === 0)) return;
    sending.current = true;
    try {
      const args = {
        to: selected.kind === "direct" ? others : [],
        conv: selected.id,
        text,
        files,
        level: effectiveLevel,
        ...policy,
      };
      const sent = await run(async () => {
        await callCore("send", args);
        return true;
      });
      if (!sent) return;
      setComposer((s) => ({ ...s, text: "", files: [], policy: DefaultPolicy, panelOpen: false }));
      void refresh();
    } finally {
      sending.current = false;
    }
  };

  const reveal = async (r: ReaderState) => {
    const reply = await run(() => callCore<RevealedLine | { done: true }>("reveal_line", { conv: selectedRef.current, id: r.m.id }));
    if (!reply) return;
    setReader((cur) => (cur === null ? cur : "done" in reply && reply.done ? { ...cur, done: true } : { ...cur, shown: reply as RevealedLine }));
    void refresh();
  };

  // Bubbles are memoised; their actions must keep one identity across renders.
  const latest = useRef({ run, refresh });
  latest.current = { run, refresh };
  const actions = useMemo<BubbleActions>(
    () => ({
      open: async (m) => {
        if (m.brinted) {
          setReader({ m, shown: null, done: false });
          return;
        }
        const conv = selectedRef.current;
        const copy = await latest.current.run(() => callCore<MessageView>("open_message", { conv, id: m.id }));
        if (!copy) return;
        setOpened((o) => new Map(o).set(m.id, copy));
        void latest.current.refresh();
      },
      attachment: async (m, index, entry, nocopy) => {
        const conv = selectedRef.current;
        const name = visibleName(entry.name);
        if (nocopy) {
          const text = `Opened ${name} (view only — deleted when you lock Vozero)`;
          await latest.current.run(() => callCore("open_attachment", { conv, msg_id: m.id, index }), text);
          return;
        }
        const dest = await pickSavePath(entry.save_name, "Save decrypted file");
        if (!dest) return;
        await latest.current.run(() => callCore("download_attachment", { conv, msg_id: m.id, index, dest }), `Decrypted and verified ${name}`);
      },
      close: (id) =>
        setOpened((o) => {
          const next = new Map(o);
          next.delete(id);
          return next;
        }),
    }),
    [],
  );

  const openMembers = () => {
    callCore<GroupInfo>("group_info", { id: selectedId })
      .then(setGroupInfo)
      .catch(() => {});
  };

  const dialogProps = { contacts, select, refresh: () => void refresh(), nav, run, busy };

  return (
    <div className={selectedId !== null ? "chat chat--thread" : "chat"}>
      <ConversationList list={list} selectedId={selectedId} onSelect={select} onNew={() => setNewOpen(true)} />
      <div className="chat-main">
        {!selected ? (
          <EmptyState icon={<MessageCircle size={20} />} title="Select a conversation" line="Messages are end-to-end encrypted with post-quantum protection." />
        ) : (
          <>
            <ThreadHead
              c={selected}
              memberContacts={memberContacts}
              sendingPaused={sendingPaused}
              level={effectiveLevel}
              onBack={() => select(null)}
              onMembers={openMembers}
            />
            {sendingPaused && (
              <div className="banner warn" style={{ margin: "12px 20px 0" }}>
                <ShieldAlert size={16} />
                <div>
                  <b>Security credentials changed</b>
                  <div>Sending is paused until you re-verify this person in People.</div>
                </div>
              </div>
            )}
            <div className="chat-body" ref={bodyRef}>
              {thread.slice(thread.length - rendered).map((m) => (
                <MessageBubble key={m.id} m={m} opened={opened.get(m.id)} actions={actions} />
              ))}
            </div>
            <Composer c={selected} state={composer} change={change} effectiveLevel={effectiveLevel} busy={busy} sendingPaused={sendingPaused} onSend={send} />
          </>
        )}
      </div>
      {reader && <RorivReader r={reader} busy={busy} onReveal={() => void reveal(reader)} onClose={() => setReader(null)} />}
      {groupInfo && <GroupMembersDialog {...dialogProps} info={groupInfo} setInfo={setGroupInfo} onClose={() => setGroupInfo(null)} />}
      {newOpen && (
        <NewConversationDialog
          {...dialogProps}
          fields={newFields}
          setFields={setNewFields}
          onClose={(clear) => {
            setNewOpen(false);
            if (clear) setNewFields((f) => ({ ...f, name: "", ticked: [] }));
          }}
        />
      )}
    </div>
  );
}
