import { LEVEL_ICON_SIZE, levelById } from "./levels";

export function LevelBadge({ level }: { level?: string | null }) {
  const l = levelById(level);
  const Icon = l.icon;
  return (
    <span className={`lvl lvl-${l.id}`} title={`${l.name}: ${l.blurb}`}>
      <Icon size={LEVEL_ICON_SIZE} /> {l.name}
    </span>
  );
}
