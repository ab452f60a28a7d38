/*
 * Implements SLH-DSA key derivation, signing and verification on top of the FORS and hypertree
 * routines. Signing rebuilds PK.root from the seeds and derives the randomizer R from SK.prf,
 * PK.seed and the bound message. It then hashes R, the public key and the bound message into a
 * digest that picks a FORS message, a bottom-layer tree and a leaf. FORS signs that message, and
 * the hypertree signs the resulting FORS public key. Verification repeats the selection from R and
 * rebuilds the top root from both signature parts, then compares it with PK.root.
 */
#include "pq/slh_dsa.h"

#include <cstdint>
#include <cstring>

#include "pq/slh_dsa_fors.h"
#include "pq/slh_dsa_hash.h"
#include "pq/slh_dsa_params.h"
#include "pq/slh_dsa_xmss.h"
#include "vova/crypto/keccak.h"

namespace vova::pq {
namespace {

using slh::kN;

// These checks tie the header's byte sizes to the parameter set, so a mismatch fails the build
// instead of misplacing the signature offsets.
static_assert(kSlhDsaSeedSize == kN && kSlhDsaPublicKeySize == 2 * kN);
static_assert(kSlhDsaForsSignatureSize == slh::kForsTrees * slh::kForsTreeSignatureSize);
static_assert(kSlhDsaHypertreeSignatureSize == slh::kLayers * slh::kXmssSignatureSize);

// The single tree of the top layer, index 0, is the one whose root is PK.root.
constexpr uint32_t kTopLayer = slh::kLayers - 1;

// The message as the signature binds it: 0 || len(ctx) || ctx || msg, absorbed in pieces
// so that it is never copied.
void absorb_bound_message(Shake256& sponge, ByteView ctx, ByteView msg) {
  // The one-byte length is exact only because both callers reject contexts over 255 bytes before
  // getting here.
  const uint8_t prefix[2] = {0, static_cast<uint8_t>(ctx.size())};
  sponge.absorb(prefix);
  sponge.absorb(ctx);
  sponge.absorb(msg);
}

// What the message digest selects: the FORS message and the FORS key pair that signs it,
// at leaf `leaf` of tree `tree` in the bottom layer.
struct Selection {
  uint8_t fors_message[slh::kForsMessageSize];
  uint64_t tree;
  uint32_t leaf;
};

Selection select_from_digest(ByteView randomizer, ByteView public_key, ByteView ctx,
                             ByteView msg) {
  Shake256 sponge;
  sponge.absorb(randomizer);
  sponge.absorb(public_key);
  absorb_bound_message(sponge, ctx, msg);
  uint8_t digest[slh::kDigestSize];
  sponge.squeeze(digest);

  Selection s;
  std::memcpy(s.fors_message, digest, slh::kForsMessageSize);
  const uint8_t* p = digest + slh::kForsMessageSize;
  s.tree = 0;
  // The tree index is read big-endian from the kTreeIndexSize bytes after the FORS message; the
  // bytes 0x01 0x02 would give 258.
  for (size_t i = 0; i < slh::kTreeIndexSize; ++i) s.tree = (s.tree << 8) | p[i];
  // One byte picks the leaf, reduced modulo kXmssLeaves; with 16 leaves, byte 37 gives leaf 5.
  s.leaf = p[slh::kTreeIndexSize] % slh::kXmssLeaves;
  return s;
}

bool seeds_well_formed(ByteView sk_seed, ByteView sk_prf, ByteView pk_seed) {
  return sk_seed.size() == kN && sk_prf.size() == kN && pk_seed.size() == kN;
}

}  // namespace

CryptoResult<void> slh_dsa_public_key(ByteView sk_seed, ByteView sk_prf, ByteView pk_seed,
                                      MutableByteView pk_out) {
  if (!seeds_well_formed(sk_seed, sk_prf, pk_seed)) {
    return std::unexpected(CryptoError::malformed("SLH-DSA seed length"));
  }
  if (pk_out.size() != kSlhDsaPublicKeySize) {
    return std::unexpected(CryptoError::malformed("SLH-DSA public key length"));
  }
  // Both seeds are given because the top tree's root is rebuilt from its secret leaf values.
  slh::TweakableHash hash(pk_seed, sk_seed);
  std::memcpy(pk_out.data(), pk_seed.data(), kN);
  slh::xmss_root(hash, kTopLayer, 0, pk_out.data() + kN);
  return {};
}

CryptoResult<void> slh_dsa_sign(ByteView sk_seed, ByteView sk_prf, ByteView pk_seed,
                                ByteView ctx, ByteView msg, MutableByteView sig_out) {
  if (!seeds_well_formed(sk_seed, sk_prf, pk_seed)) {
    return std::unexpected(CryptoError::malformed("SLH-DSA seed length"));
  }
  if (ctx.size() > kSlhDsaMaxContextSize) {
    return std::unexpected(CryptoError::malformed("signature context too long"));
  }
  if (sig_out.size() != kSlhDsaSignatureSize) {
    return std::unexpected(CryptoError::malformed("SLH-DSA signature length"));
  }
  slh::TweakableHash hash(pk_seed, sk_seed);
  // PK.root is recomputed, not taken from the caller, and the digest below needs the whole public
  // key.
  uint8_t public_key[kSlhDsaPublicKeySize];
  std::memcpy(public_key, pk_seed.data(), kN);
  slh::xmss_root(hash, kTopLayer, 0, public_key + kN);

  // The signature is R, then the FORS part, then the hypertree part; these pointers split sig_out
  // in place.
  uint8_t* randomizer = sig_out.data();
  uint8_t* fors_sig = randomizer + kSlhDsaRandomizerSize;
  uint8_t* hypertree_sig = fors_sig + kSlhDsaForsSignatureSize;

  // Deterministic signing: PK.seed stands in for fresh randomness.
  Shake256 prf;
  prf.absorb(sk_prf);
  prf.absorb(pk_seed);
  absorb_bound_message(prf, ctx, msg);
  // R is written straight into sig_out because it is both part of the signature and an input to
  // the digest below.
  prf.squeeze(MutableByteView(randomizer, kSlhDsaRandomizerSize));

  const Selection s = select_from_digest(ByteView(randomizer, kSlhDsaRandomizerSize),
                                         public_key, ctx, msg);
  uint8_t fors_public_key[kN];
  // fors_sign writes out the FORS public key it derives, and the hypertree signs that key at the
  // same tree and leaf.
  slh::fors_sign(hash, s.tree, s.leaf, s.fors_message, fors_sig, fors_public_key);
  slh::hypertree_sign(hash, fors_public_key, s.tree, s.leaf, hypertree_sig);
  return {};
}

CryptoResult<void> slh_dsa_verify(ByteView public_key, ByteView ctx, ByteView msg,
                                  ByteView sig) {
  if (public_key.size() != kSlhDsaPublicKeySize) {
    return std::unexpected(CryptoError::malformed("SLH-DSA public key length"));
  }
  if (ctx.size() > kSlhDsaMaxContextSize) {
    return std::unexpected(CryptoError::malformed("signature context too long"));
  }
  // Unlike the other argument checks, a wrong-length signature is reported as invalid rather than
  // malformed.
  if (sig.size() != kSlhDsaSignatureSize) return std::unexpected(CryptoError::signature_invalid());

  const ByteView pk_seed = public_key.first(kN);
  const ByteView pk_root = public_key.subspan(kN);
  const ByteView randomizer = sig.first(kSlhDsaRandomizerSize);
  const uint8_t* fors_sig = sig.data() + kSlhDsaRandomizerSize;
  const uint8_t* hypertree_sig = fors_sig + kSlhDsaForsSignatureSize;

  // No secret seed is given, since verification recomputes only public values.
  slh::TweakableHash hash(pk_seed, {});
  const Selection s = select_from_digest(randomizer, public_key, ctx, msg);
  uint8_t fors_public_key[kN];
  slh::fors_public_key_from_signature(hash, s.tree, s.leaf, fors_sig, s.fors_message,
                                      fors_public_key);
  uint8_t root[kN];
  // The signature is accepted only if the rebuilt top root equals PK.root.
  slh::hypertree_root_from_signature(hash, fors_public_key, hypertree_sig, s.tree, s.leaf, root);
  if (std::memcmp(root, pk_root.data(), kN) != 0) {
    return std::unexpected(CryptoError::signature_invalid());
  }
  return {};
}

}  // namespace vova::pq
