import { LEVEL_ICON_SIZE, LevelTable } from "./levels";

// Reports every click, also on the selected level, and leaves the choice to its caller:
// a screen may hold a level fixed (a line-by-line message is always sent at ultra).
export function LevelSelector({ value, onChange }: { value: string; onChange: (id: string) => void }) {
  return (
    <div className="seg" role="radiogroup" aria-label="Encryption strength">
      {LevelTable.map((l) => {
        const on = l.id === value;
        const Icon = l.icon;
        return (
          <button
            key={l.id}
            type="button"
            role="radio"
            aria-checked={on}
            className={on ? "on" : undefined}
            title={`${l.blurb}. ${l.detail}`}
            onClick={() => onChange(l.id)}
          >
            <Icon size={LEVEL_ICON_SIZE} /> {l.name}
          </button>
        );
      })}
    </div>
  );
}
