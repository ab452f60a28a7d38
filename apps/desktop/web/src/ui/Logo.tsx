// The logo: a rounded shield-like frame with a keyhole, and the product name beside it,
// drawn with strokes in the current text colour.

function MarkShape({ glow }: { glow: boolean }) {
  return (
    <>
      <rect x="3" y="3" width="18" height="18" rx="5" fill="none" stroke="currentColor" strokeWidth="2" />
      <path
        className={glow ? "keyhole keyhole--glow" : "keyhole"}
        d="M12 7.5a2.5 2.5 0 0 0-1.2 4.7L10 16.5h4l-.8-4.3A2.5 2.5 0 0 0 12 7.5z"
      />
    </>
  );
}

export function Mark({ height = 24, glow = false }: { height?: number; glow?: boolean }) {
  return (
    <svg
      className={glow ? "mark mark--alert" : "mark"}
      viewBox="0 0 24 24"
      height={height}
      role="img"
      aria-label={glow ? "Vozero, new activity" : "Vozero"}
    >
      <MarkShape glow={glow} />
    </svg>
  );
}

export function Wordmark({ height = 20 }: { height?: number }) {
  return (
    <svg className="wordmark" viewBox="0 0 96 24" height={height} role="img" aria-label="Vozero">
      <MarkShape glow={false} />
      <text x="28" y="17.5" fontSize="15" fontWeight="650" fill="currentColor" letterSpacing="0.02em">
        Vozero
      </text>
    </svg>
  );
}
