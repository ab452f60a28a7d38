// A short duration: 59s, 2m, 60m, 2h, 2d. Each unit is used below the next one's size, so
// 3599 seconds reads 60m rather than 1h. Math.round takes halves up for these positive values.
export function formatDuration(seconds: number): string {
  if (seconds < 60) return `${seconds}s`;
  if (seconds < 3600) return `${Math.round(seconds / 60)}m`;
  if (seconds < 86400) return `${Math.round(seconds / 3600)}h`;
  return `${Math.round(seconds / 86400)}d`;
}
