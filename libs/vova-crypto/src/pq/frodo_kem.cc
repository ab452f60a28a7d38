/*
 * Implements FrodoKEM key generation, encapsulation and decapsulation over the byte layouts fixed
 * in the header. Key generation hashes z into seedA, draws S^T and E from a noise stream keyed by
 * seedSE, and forms B = AS + E. Encapsulation hashes pkh, mu and salt into seedSE and k, runs
 * encrypt for B' and C, then hashes the finished ciphertext with k. Decapsulation recovers mu from
 * C - B'S, runs the same encrypt again, and keeps k only if both recomputed matrices match. The
 * large matrices live in heap work structs that ScopedWipe wipes on every exit.
 */
#include "pq/frodo_kem.h"

#include <algorithm>
#include <memory>

#include "pq/frodo_encoding.h"
#include "pq/frodo_matrix.h"
#include "pq/frodo_noise.h"
#include "pq/frodo_params.h"
#include "vova/crypto/keccak.h"
#include "vova/crypto/secure.h"

namespace vova::pq {

using namespace frodo;

// These tie the sizes published in the header to the offset constants. A layout change that makes
// them disagree fails the build instead of misplacing bytes.
static_assert(kFrodoPublicKeySize == kSeedASize + kPackedWideSize);
static_assert(kFrodoSecretKeySize == kSkPkHashOffset + kPkHashSize);
static_assert(kFrodoCiphertextSize == kCtSaltOffset + kSaltSize);
static_assert(kFrodoKeygenRandomSize == kSSize + kSeedSESize + kZSize);
static_assert(kFrodoEncapsRandomSize == kMuSize + kSaltSize);

namespace {

using SeedA = std::span<const uint8_t, kSeedASize>;
using Wide = std::span<uint16_t, kWideEntries>;
using Square = std::span<uint16_t, kSquareEntries>;

// The matrices of one encryption, kept together so that one allocation and one wipe cover
// them: 60 KiB is too much for the stacks of some threads.
struct EncryptionWork {
  uint16_t s_prime[kWideEntries];
  uint16_t b_prime[kWideEntries];  // E', then B' = S'A + E'
  uint16_t b[kWideEntries];        // B from the public key
  uint16_t c[kSquareEntries];      // E'', then C = S'B + E'' + Encode(mu)
};

// seedSE || k = SHAKE256(pkh || mu || salt).
SecretArray<kSeedSESize + kKSize> derive_seed_se_and_k(ByteView pkh, ByteView mu, ByteView salt) {
  SecretArray<kSeedSESize + kKSize> out;
  Shake256 xof;
  xof.absorb(pkh);
  xof.absorb(mu);
  xof.absorb(salt);
  xof.squeeze(out.span());
  return out;
}

// The deterministic part of encapsulation, which decapsulation repeats to check the
// ciphertext: B' and C from the public key, mu and seedSE.
void encrypt(SeedA seed_a, ByteView packed_b, std::span<const uint8_t, kMuSize> mu,
             ByteView seed_se, EncryptionWork& w) {
  // Noise is drawn in the fixed order S', E', E''. Decapsulation depends on repeating exactly this
  // order from the same seedSE, so reordering these draws breaks every honest decapsulation.
  Shake256 noise;
  start_noise(noise, kEncapsNoiseDomain, seed_se);
  draw_noise(noise, w.s_prime);
  draw_noise(noise, w.b_prime);
  draw_noise(noise, w.c);
  // After this call b_prime holds E' + S'A. Next c becomes E'' + S'B, and the message is added
  // last.
  add_s_times_a(seed_a, w.s_prime, w.b_prime);
  unpack(packed_b, w.b);
  add_s_times_b(w.s_prime, w.b, w.c);
  add_encoded_message(mu, w.c);
}

// ss = SHAKE256(C1 || C2 || salt || k).
void derive_shared_secret(ByteView ct, ByteView k, MutableByteView ss_out) {
  Shake256 xof;
  xof.absorb(ct);
  xof.absorb(k);
  xof.squeeze(ss_out);
}

CryptoResult<void> malformed(const char* what) {
  return std::unexpected(CryptoError::malformed(what));
}

}  // namespace

CryptoResult<void> frodo_keygen(RandomGenerator& rng, MutableByteView pk_out,
                                MutableByteView sk_out) {
  // Sizes are checked before the generator is asked, so a wrong buffer consumes no randomness and
  // leaves both outputs untouched.
  if (pk_out.size() != kFrodoPublicKeySize) return malformed("FrodoKEM public key buffer");
  if (sk_out.size() != kFrodoSecretKeySize) return malformed("FrodoKEM secret key buffer");

  // A single request of kFrodoKeygenRandomSize bytes is split in place as s || seedSE || z. The
  // scripted generators in the tests depend on it being one draw.
  SecretArray<kFrodoKeygenRandomSize> randomness;
  if (!rng.fill(randomness.span())) return std::unexpected(CryptoError::rng_failure());
  const ByteView s(randomness.data(), kSSize);
  const ByteView seed_se(randomness.data() + kSSize, kSeedSESize);
  const ByteView z(randomness.data() + kSSize + kSeedSESize, kZSize);

  struct Work {
    uint16_t s_t[kWideEntries];
    uint16_t b[kWideEntries];  // E, then B = AS + E
  };
  auto work = std::make_unique<Work>();
  ScopedWipe wipe_work(*work);

  // seedA is written straight into the start of pk_out and read back from there as the matrix
  // seed.
  uint8_t* seed_a = pk_out.data();
  shake256(z, MutableByteView(seed_a, kSeedASize));
  Shake256 noise;
  start_noise(noise, kKeygenNoiseDomain, seed_se);
  draw_noise(noise, work->s_t);
  draw_noise(noise, work->b);
  add_a_times_s(SeedA(seed_a, kSeedASize), work->s_t, work->b);
  pack(work->b, pk_out.subspan(kSeedASize));

  // The secret key is assembled as s, the whole public key, S^T in little-endian form, and finally
  // the SHAKE256 hash of the public key.
  std::copy(s.begin(), s.end(), sk_out.begin());
  std::copy(pk_out.begin(), pk_out.end(), sk_out.begin() + kSkPkOffset);
  store_le16(work->s_t, sk_out.subspan(kSkSecretOffset, kPackedWideSize));
  shake256(pk_out, sk_out.subspan(kSkPkHashOffset, kPkHashSize));
  return {};
}

CryptoResult<void> frodo_encapsulate(ByteView pk, RandomGenerator& rng, MutableByteView ct_out,
                                     MutableByteView ss_out) {
  if (pk.size() != kFrodoPublicKeySize) return malformed("FrodoKEM public key");
  if (ct_out.size() != kFrodoCiphertextSize) return malformed("FrodoKEM ciphertext buffer");
  if (ss_out.size() != kFrodoSharedSecretSize) return malformed("FrodoKEM shared secret buffer");

  SecretArray<kFrodoEncapsRandomSize> randomness;
  if (!rng.fill(randomness.span())) return std::unexpected(CryptoError::rng_failure());
  const std::span<const uint8_t, kMuSize> mu(randomness.data(), kMuSize);
  const ByteView salt(randomness.data() + kMuSize, kSaltSize);

  // Encapsulation hashes the given public key itself, while decapsulation reads the hash stored in
  // the secret key. For a matching pair both reach the same pkh.
  uint8_t pkh[kPkHashSize];
  shake256(pk, pkh);
  const auto seed_se_k = derive_seed_se_and_k(pkh, mu, salt);
  const ByteView seed_se(seed_se_k.data(), kSeedSESize);
  const ByteView k(seed_se_k.data() + kSeedSESize, kKSize);

  auto work = std::make_unique<EncryptionWork>();
  ScopedWipe wipe_work(*work);
  // The first kSeedASize bytes of pk are seedA, and the rest is packed B.
  encrypt(SeedA(pk.data(), kSeedASize), pk.subspan(kSeedASize), mu, seed_se, *work);
  // Ciphertext layout: packed B' at the start, packed C at kCtC2Offset, then the salt.
  pack(work->b_prime, ct_out.subspan(0, kPackedWideSize));
  pack(work->c, ct_out.subspan(kCtC2Offset, kPackedSquareSize));
  std::copy(salt.begin(), salt.end(), ct_out.begin() + kCtSaltOffset);

  // The shared secret covers the whole ciphertext just written, salt included, so it can only be
  // derived after all three parts are in place.
  derive_shared_secret(ct_out, k, ss_out);
  return {};
}

CryptoResult<void> frodo_decapsulate(ByteView sk, ByteView ct, MutableByteView ss_out) {
  if (sk.size() != kFrodoSecretKeySize) return malformed("FrodoKEM secret key");
  if (ct.size() != kFrodoCiphertextSize) return malformed("FrodoKEM ciphertext");
  if (ss_out.size() != kFrodoSharedSecretSize) return malformed("FrodoKEM shared secret buffer");

  // s is the fallback used in place of k when the ciphertext is rejected.
  const ByteView s = sk.subspan(0, kSSize);
  const ByteView pk = sk.subspan(kSkPkOffset, kFrodoPublicKeySize);
  const ByteView pkh = sk.subspan(kSkPkHashOffset, kPkHashSize);
  const ByteView salt = ct.subspan(kCtSaltOffset, kSaltSize);

  struct Work {
    uint16_t s_t[kWideEntries];
    uint16_t received_b_prime[kWideEntries];
    uint16_t received_c[kSquareEntries];
    uint16_t m[kSquareEntries];  // C - B'S
    EncryptionWork again;
  };
  auto work = std::make_unique<Work>();
  ScopedWipe wipe_work(*work);

  load_le16(sk.subspan(kSkSecretOffset, kPackedWideSize), work->s_t);
  unpack(ct.subspan(0, kPackedWideSize), work->received_b_prime);
  unpack(ct.subspan(kCtC2Offset, kPackedSquareSize), work->received_c);
  // m starts as a copy of C and then has B'S subtracted, leaving C - B'S, from which
  // decode_message rounds out mu.
  std::copy(std::begin(work->received_c), std::end(work->received_c), work->m);
  sub_b_times_s(work->received_b_prime, work->s_t, work->m);

  SecretArray<kMuSize> mu;
  decode_message(work->m, mu.span());
  // seedSE and k are rebuilt from the decoded mu and the received salt, exactly as encapsulation
  // built them.
  const auto seed_se_k = derive_seed_se_and_k(pkh, mu, salt);
  const ByteView seed_se(seed_se_k.data(), kSeedSESize);
  const uint8_t* k = seed_se_k.data() + kSeedSESize;
  encrypt(SeedA(pk.data(), kSeedASize), pk.subspan(kSeedASize), mu.span(), seed_se,
          work->again);

  // Both comparisons always run in full; the key is then chosen by mask, never by branch.
  const bool same_b_prime =
      ct_equal(reinterpret_cast<const uint8_t*>(work->received_b_prime),
               reinterpret_cast<const uint8_t*>(work->again.b_prime), sizeof(work->again.b_prime));
  // Both comparisons use unpacked 16-bit entries rather than ciphertext bytes. The salt is not
  // compared here, though it feeds seedSE and the final hash.
  const bool same_c = ct_equal(reinterpret_cast<const uint8_t*>(work->received_c),
                               reinterpret_cast<const uint8_t*>(work->again.c),
                               sizeof(work->again.c));
  // When both matrices match, the negation gives -1, which becomes 0xFF; any mismatch gives 0x00.
  // The loop below then takes either k or the first kKSize bytes of s, one byte at a time.
  const uint8_t keep_k = static_cast<uint8_t>(-static_cast<uint8_t>(same_b_prime & same_c));
  SecretArray<kKSize> chosen;
  for (size_t i = 0; i < kKSize; ++i) {
    chosen[i] = static_cast<uint8_t>((k[i] & keep_k) | (s[i] & ~keep_k));
  }
  // This is the same derivation as in encapsulation. An accepted ciphertext yields the
  // encapsulated secret, and a rejected one yields a value fixed by s and the ciphertext.
  derive_shared_secret(ct, chosen, ss_out);
  return {};
}

}  // namespace vova::pq
