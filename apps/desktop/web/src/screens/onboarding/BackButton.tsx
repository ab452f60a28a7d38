import { ArrowLeft } from "lucide-react";

export function BackButton({ onBack }: { onBack: () => void }) {
  return (
    <button type="button" className="btn ghost sm" onClick={onBack} style={{ marginBottom: 14 }}>
      <ArrowLeft size={14} /> Back
    </button>
  );
}
