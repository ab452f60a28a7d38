// A direction's 32-byte key as a Web Crypto key that cannot be read back out.
export type Result<T> = { ok: true; value: T } | { ok: false; error: string };

export async function importFrameKey(raw: Uint8Array<ArrayBuffer>): Promise<Result<CryptoKey>> {
  if (raw.length !== 32) return { ok: false, error: "A call key must be 32 bytes." };
  try {
    const key = await crypto.subtle.importKey("raw", raw, { name: "AES-GCM" }, false, ["encrypt", "decrypt"]);
    return { ok: true, value: key };
  } catch (e) {
    return { ok: false, error: e instanceof Error ? e.message : String(e) };
  }
}
