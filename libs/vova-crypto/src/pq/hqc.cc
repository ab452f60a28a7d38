#include "pq/hqc.h"

#include <array>
#include <cstring>
#include <initializer_list>

#include "pq/hqc_params.h"
#include "pq/hqc_poly.h"
#include "pq/hqc_reed_muller.h"
#include "pq/hqc_reed_solomon.h"
#include "pq/hqc_sampling.h"
#include "vova/crypto/keccak.h"
#include "vova/crypto/secure.h"

namespace vova::pq {

using namespace hqc;

// These tie the header's byte sizes to the parameters: the public key is a seed plus the packed s,
// and the ciphertext is u, v and the salt.
static_assert(kHqcPublicKeySize == kSeedSize + kVectorBytes);
static_assert(kHqcSecretKeySize == kHqcPublicKeySize + 3 * kSeedSize);
static_assert(kHqcCiphertextSize == kVectorBytes + kCodeBytes + kSaltSize);

namespace {

// Offsets inside the byte forms.
constexpr size_t kPkS = kSeedSize;
// The secret key begins with a full copy of the public key, so seed_dk sits at 7237, sigma at 7269
// and seed_kem at 7301, which ends at 7333.
constexpr size_t kSkSeedDk = kHqcPublicKeySize;
constexpr size_t kSkSigma = kSkSeedDk + kSeedSize;
constexpr size_t kSkSeedKem = kSkSigma + kSeedSize;
constexpr size_t kCtV = kVectorBytes;
constexpr size_t kCtSalt = kCtV + kCodeBytes;

// Each hash takes its domain byte as the last input byte.
constexpr uint8_t kDomainG = 0x00, kDomainH = 0x01, kDomainI = 0x02, kDomainJ = 0x03;

std::array<uint8_t, 32> hash_public_key(ByteView pk) {
  Sha3_256 h;
  h.absorb(pk);
  h.absorb(ByteView(&kDomainH, 1));
  return h.finish();
}

// (K, theta) = G(H(ek), m, salt), as one 64-byte output: K first.
SecretArray<64> derive_key_and_theta(ByteView hek, ByteView m, ByteView salt) {
  Sha3_512 g;
  g.absorb(hek);
  g.absorb(m);
  g.absorb(salt);
  g.absorb(ByteView(&kDomainG, 1));
  auto digest = g.finish();
  SecretArray<64> out{std::span<const uint8_t, 64>(digest)};
  secure_wipe(digest.data(), digest.size());
  return out;
}

// Writes u || v (7205 + 7200 bytes) of the encryption of m under pk with randomness theta.
void encrypt(const uint8_t* pk, ByteView m, ByteView theta, uint8_t* uv_out) {
  // h and s come from the public key, so only the vectors derived from theta are wiped.
  Poly h, s, r1, r2, e, noise, code;
  ScopedWipe wipe_r1(r1), wipe_r2(r2), wipe_e(e), wipe_noise(noise), wipe_code(code);

  Xof h_xof(ByteView(pk, kSeedSize));
  sample_uniform(h_xof, h);
  poly_from_bytes(s, pk + kPkS);

  // The draw order r2, e, r1 decides which stream bytes each vector gets, and decapsulation's
  // re-encryption goes through this same function.
  Xof theta_xof(theta);
  sample_encrypt_weight(theta_xof, r2);
  sample_encrypt_weight(theta_xof, e);
  sample_encrypt_weight(theta_xof, r1);

  Poly& u = h;  // h is not needed after u = r1 + h r2
  poly_mul(u, h, r2);
  // Addition in GF(2)[X] is XOR, so this completes u = h r2 + r1.
  for (size_t i = 0; i < kWords; ++i) u[i] ^= r1[i];
  poly_to_bytes(uv_out, u);

  poly_mul(noise, s, r2);
  RsMessage message;
  RsCodeword symbols;
  // Copies kMessageSize bytes, so m must be at least that long; both callers pass 32-byte
  // messages.
  std::memcpy(message.data(), m.data(), kMessageSize);
  rs_encode(symbols, message);
  rm_encode(code, symbols);
  secure_wipe(message.data(), message.size());
  secure_wipe(symbols.data(), symbols.size());
  // v = Encode(m) + (s r2 + e) cut to the 57600 bits of the code.
  for (size_t i = 0; i < kCodeWords; ++i) code[i] ^= noise[i] ^ e[i];
  // Only kCodeBytes (7200) are written for v, although the ring vector takes 7205.
  poly_to_bytes(uv_out + kCtV, code, kCodeBytes);
}

struct Length {
  size_t actual, expected;
  const char* malformed_text;
};

// Malformed, naming the first buffer whose length is wrong.
CryptoResult<void> check_lengths(std::initializer_list<Length> lengths) {
  // Only the first mismatch is reported.
  for (const Length& l : lengths) {
    if (l.actual != l.expected) return std::unexpected(CryptoError::malformed(l.malformed_text));
  }
  return {};
}

}  // namespace

CryptoResult<void> hqc_keygen(ByteView seed_kem, MutableByteView pk_out, MutableByteView sk_out) {
  if (auto ok = check_lengths({{seed_kem.size(), kHqcSeedSize, "HQC seed length"},
                                {pk_out.size(), kHqcPublicKeySize, "HQC public key length"},
                                {sk_out.size(), kHqcSecretKeySize, "HQC secret key length"}});
      !ok) {
    return ok;
  }

  // The first 32 bytes of the expanded seed are seed_pke, the next 32 are sigma.
  SecretArray<2 * kSeedSize> seed_pke_sigma;  // seed_pke || sigma
  Xof kem_xof(seed_kem);
  kem_xof.read(seed_pke_sigma.span());

  Sha3_512 i_hash;
  i_hash.absorb(ByteView(seed_pke_sigma.data(), kSeedSize));
  i_hash.absorb(ByteView(&kDomainI, 1));
  auto seeds = i_hash.finish();  // seed_dk || seed_ek
  ScopedWipe wipe_seeds(seeds);
  const ByteView seed_dk(seeds.data(), kSeedSize), seed_ek(seeds.data() + kSeedSize, kSeedSize);

  Poly x, y, h, s;
  ScopedWipe wipe_x(x), wipe_y(y);
  Xof dk_xof(seed_dk);
  // y is drawn first, so decapsulation gets y again with a single draw from a fresh stream on
  // seed_dk.
  sample_key_weight(dk_xof, y);
  sample_key_weight(dk_xof, x);
  Xof ek_xof(seed_ek);
  sample_uniform(ek_xof, h);
  poly_mul(s, h, y);
  for (size_t i = 0; i < kWords; ++i) s[i] ^= x[i];

  std::memcpy(pk_out.data(), seed_ek.data(), kSeedSize);
  poly_to_bytes(pk_out.data() + kPkS, s);
  // Decapsulation reads this copy back as the public key.
  std::memcpy(sk_out.data(), pk_out.data(), kHqcPublicKeySize);
  std::memcpy(sk_out.data() + kSkSeedDk, seed_dk.data(), kSeedSize);
  std::memcpy(sk_out.data() + kSkSigma, seed_pke_sigma.data() + kSeedSize, kSeedSize);
  std::memcpy(sk_out.data() + kSkSeedKem, seed_kem.data(), kSeedSize);
  return {};
}

CryptoResult<void> hqc_encapsulate(ByteView pk, RandomGenerator& rng, MutableByteView ct_out,
                                   MutableByteView ss_out) {
  if (auto ok = check_lengths({{pk.size(), kHqcPublicKeySize, "HQC public key length"},
                                {ct_out.size(), kHqcCiphertextSize, "HQC ciphertext length"},
                                {ss_out.size(), kHqcSharedSecretSize, "HQC shared secret length"}});
      !ok) {
    return ok;
  }

  SecretArray<kMessageSize> m;
  std::array<uint8_t, kSaltSize> salt;
  // m is requested before the salt, in two separate requests.
  if (!rng.fill(m.span())) return std::unexpected(CryptoError::rng_failure());
  if (!rng.fill(salt)) return std::unexpected(CryptoError::rng_failure());

  const auto hek = hash_public_key(pk);
  const SecretArray<64> key_theta = derive_key_and_theta(hek, m, salt);
  // theta is the second half of the G output; the first 32 bytes are the shared key copied below.
  encrypt(pk.data(), m, ByteView(key_theta.data() + 32, 32), ct_out.data());
  // encrypt writes only u and v, so the salt is placed after them here.
  std::memcpy(ct_out.data() + kCtSalt, salt.data(), kSaltSize);
  std::memcpy(ss_out.data(), key_theta.data(), kHqcSharedSecretSize);
  return {};
}

CryptoResult<void> hqc_decapsulate(ByteView sk, ByteView ct, MutableByteView ss_out) {
  if (auto ok = check_lengths({{sk.size(), kHqcSecretKeySize, "HQC secret key length"},
                                {ct.size(), kHqcCiphertextSize, "HQC ciphertext length"},
                                {ss_out.size(), kHqcSharedSecretSize, "HQC shared secret length"}});
      !ok) {
    return ok;
  }

  const ByteView pk = sk.first(kHqcPublicKeySize);
  const ByteView sigma = sk.subspan(kSkSigma, kSeedSize);
  const ByteView salt = ct.subspan(kCtSalt, kSaltSize);

  // m' = Decode(v + (u y cut to the code length)), u taken exactly as received.
  Poly y, u, noisy;
  ScopedWipe wipe_y(y), wipe_noisy(noisy);
  Xof dk_xof(sk.subspan(kSkSeedDk, kSeedSize));
  sample_key_weight(dk_xof, y);
  poly_from_bytes(u, ct.data());
  poly_mul(noisy, u, y);
  Poly v;
  poly_from_bytes(v, ct.data() + kCtV, kCodeBytes);
  for (size_t i = 0; i < kCodeWords; ++i) noisy[i] ^= v[i];

  RsCodeword symbols;
  RsMessage message;
  ScopedWipe wipe_symbols(symbols), wipe_message(message);
  rm_decode(symbols, noisy);
  rs_decode(message, symbols);

  const auto hek = hash_public_key(pk);
  const SecretArray<64> key_theta = derive_key_and_theta(hek, message, salt);
  // Sized for u and v only, since encrypt never writes the salt.
  SecretBytes reencrypted(kCtSalt);
  encrypt(pk.data(), message, ByteView(key_theta.data() + 32, 32), reencrypted.data());

  // The rejection key is computed whether or not the check passes, so the work done does not
  // depend on the result.
  Sha3_256 j_hash;
  j_hash.absorb(hek);
  j_hash.absorb(sigma);
  j_hash.absorb(ct);
  j_hash.absorb(ByteView(&kDomainJ, 1));
  auto rejection_key = j_hash.finish();
  ScopedWipe wipe_rejection(rejection_key);

  // The salt needs no comparison: the re-encryption used the received one.
  const bool same = ct_equal(reencrypted.data(), ct.data(), kCtSalt);
  // When same is true, 0u - 1 becomes 0xFFFFFFFF and narrows to 0xFF, which selects key_theta;
  // when false, 0x00 selects the rejection key.
  const uint8_t accept = static_cast<uint8_t>(0u - static_cast<uint32_t>(same));
  for (size_t i = 0; i < kHqcSharedSecretSize; ++i) {
    ss_out[i] = static_cast<uint8_t>((accept & key_theta[i]) | (~accept & rejection_key[i]));
  }
  // Once the lengths are right this always succeeds, even for a ciphertext that fails the check.
  return {};
}

}  // namespace vova::pq
