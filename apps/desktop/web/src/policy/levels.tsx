// The three security levels a message, a call or the account default can use. The ids are
// the level names the core takes in `level` arguments and reports in its views.
import { Shield, ShieldCheck, ShieldPlus, type LucideIcon } from "lucide-react";

export interface SecurityLevel {
  id: "base" | "strong" | "ultra";
  name: string;
  icon: LucideIcon;
  blurb: string;
  detail: string;
}

export const LEVEL_ICON_SIZE = 14;

export const LevelTable: readonly SecurityLevel[] = [
  {
    id: "base",
    name: "Base",
    icon: Shield,
    blurb: "Post-quantum hybrid \u00b7 NIST level 3",
    detail: "X25519 + ML-KEM-768 key exchange, Ed25519 + ML-DSA-65 signatures.",
  },
  {
    id: "strong",
    name: "Strong",
    icon: ShieldCheck,
    blurb: "Post-quantum hybrid \u00b7 NIST level 5",
    detail: "X25519 + ML-KEM-1024 key exchange, Ed25519 + ML-DSA-87 signatures.",
  },
  {
    id: "ultra",
    name: "Ultra",
    icon: ShieldPlus,
    blurb: "Level 5 across four independent algorithm families",
    detail:
      "X25519 + ML-KEM-1024 + FrodoKEM-1344 + HQC-256 key exchange; Ed25519 + ML-DSA-87 + SLH-DSA signatures. Stays secure unless every family is broken.",
  },
];

// Views report "unknown" for a suite the core does not recognise; such a value, or none,
// is shown as the first level rather than as nothing.
export function levelById(id: string | null | undefined): SecurityLevel {
  return LevelTable.find((l) => l.id === id) ?? LevelTable[0];
}
