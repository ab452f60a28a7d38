import type { ReactNode } from "react";

export function EmptyState({ icon, title, line }: { icon: ReactNode; title: string; line?: string }) {
  return (
    <div className="empty">
      <div className="ico">{icon}</div>
      <div style={{ fontWeight: 600, color: "var(--text)" }}>{title}</div>
      {line && <div style={{ marginTop: 6 }}>{line}</div>}
    </div>
  );
}
