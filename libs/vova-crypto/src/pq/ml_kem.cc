// ML-KEM (FIPS 203) for k = 3 and k = 4: K-PKE and the KEM on top of the polynomial layer,
// templated on k so every loop has constant bounds.
//
// Constant time: no branch and no table index depends on secret data. Rejection sampling of
// the matrix works on public data (ρ); the implicit-rejection choice is a mask select.
#include "pq/ml_kem.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "pq/ml_kem_poly.h"
#include "vova/crypto/keccak.h"
#include "vova/crypto/secure.h"

namespace vova::pq {
namespace {

using namespace ml_kem_internal;

// The polynomials of a vector (or a matrix row), and of a matrix column.
template <int K>
std::array<const Poly*, K> pointers(const Poly (&v)[K]) {
  std::array<const Poly*, K> p;
  for (int j = 0; j < K; ++j) p[j] = &v[j];
  return p;
}
template <int K>
std::array<const Poly*, K> column(const Poly (&a)[K][K], int i) {
  std::array<const Poly*, K> p;
  for (int j = 0; j < K; ++j) p[j] = &a[j][i];
  return p;
}

// Â[i][j] = SampleNTT(ρ || j || i) (FIPS 203 Algorithm 13, step 6), with an independent hash
// alongside in the same permutations.
template <int K>
void gen_matrix(Poly (&a)[K][K], const uint8_t rho[kSymBytes],
                std::span<const SpongeJob> alongside = {}) {
  MatrixEntry entries[K * K];
  for (int i = 0; i < K; ++i) {
    for (int j = 0; j < K; ++j) {
      entries[K * i + j] = {&a[i][j], static_cast<uint8_t>(j), static_cast<uint8_t>(i)};
    }
  }
  sample_ntt(entries, K * K, rho, alongside);
}

// G(in) = SHA3-512, written straight into the caller's (wiped) buffer.
void hash_g(uint8_t out[2 * kSymBytes], ByteView in) {
  Sha3_512 g;
  g.absorb(in);
  g.squeeze(MutableByteView(out, 2 * kSymBytes));
}

// ---------------------------------------------------------------------------------------
// Constant-time helpers

// Keeps the compiler from reasoning about a value (and so from turning masks into branches).
template <typename T>
inline T value_barrier(T v) {
#if defined(__GNUC__) || defined(__clang__)
  __asm__("" : "+r"(v));
#endif
  return v;
}

// 0xff when the n bytes are equal, else 0; time depends on n only.
uint8_t ct_equal_mask(const uint8_t* a, const uint8_t* b, size_t n) {
  uint32_t diff = 0;
  for (size_t i = 0; i < n; ++i) diff |= static_cast<uint32_t>(a[i] ^ b[i]);
  diff = value_barrier(diff);
  return static_cast<uint8_t>((diff - 1) >> 8);  // diff in [0, 255]
}

// r = mask ? a : b, bytewise.
void ct_select(uint8_t* r, const uint8_t* a, const uint8_t* b, size_t n, uint8_t mask) {
  mask = value_barrier(mask);
  for (size_t i = 0; i < n; ++i) r[i] = static_cast<uint8_t>(b[i] ^ (mask & (a[i] ^ b[i])));
}

// ---------------------------------------------------------------------------------------
// Parameter sets

template <int K>
struct Params;
template <>
struct Params<3> {
  static constexpr int kDu = 10, kDv = 4;
};
template <>
struct Params<4> {
  static constexpr int kDu = 11, kDv = 5;
};

template <int K>
struct Sizes {
  static constexpr size_t kPolyVec = kPolyBytes * K;
  static constexpr size_t kEk = kPolyVec + kSymBytes;
  static constexpr size_t kDk = kPolyVec + kEk + 2 * kSymBytes;
  static constexpr size_t kCtU = static_cast<size_t>(K) * 32 * Params<K>::kDu;
  static constexpr size_t kCt = kCtU + 32 * Params<K>::kDv;
};
static_assert(Sizes<3>::kEk == kMlKem768EncapsulationKeySize);
static_assert(Sizes<3>::kDk == kMlKem768DecapsulationKeySize);
static_assert(Sizes<3>::kCt == kMlKem768CiphertextSize);
static_assert(Sizes<4>::kEk == kMlKem1024EncapsulationKeySize);
static_assert(Sizes<4>::kDk == kMlKem1024DecapsulationKeySize);
static_assert(Sizes<4>::kCt == kMlKem1024CiphertextSize);

// The K-PKE state that encryption and decryption work on.
template <int K>
struct PkeKey {
  Poly a[K][K];  // Â, public
  Poly t[K];     // t̂ (NTT domain), public
  Poly s[K];     // ŝ (NTT domain), secret
  uint8_t rho[kSymBytes];
};

// K-PKE.KeyGen(d) (Algorithm 13) into the working form; alongside as for gen_matrix.
template <int K>
void pke_keygen(PkeKey<K>& key, const uint8_t d[kSymBytes],
                std::span<const SpongeJob> alongside = {}) {
  uint8_t in[kSymBytes + 1];
  std::memcpy(in, d, kSymBytes);
  in[kSymBytes] = static_cast<uint8_t>(K);
  uint8_t g[2 * kSymBytes];  // ρ || σ
  hash_g(g, ByteView(in, sizeof(in)));
  const uint8_t* sigma = g + kSymBytes;
  std::memcpy(key.rho, g, kSymBytes);

  Poly e[K];
  ScopedWipe wipe_e(e);
  Poly* noise_polys[2 * K];
  for (int i = 0; i < K; ++i) {
    noise_polys[i] = &key.s[i];
    noise_polys[K + i] = &e[i];
  }
  // The noise hashes run alongside the matrix too.
  NoiseSampler noise(noise_polys, 2 * K, sigma, 0);
  SpongeJob jobs[kMaxAlongside];
  const auto end = std::copy(noise.jobs().begin(), noise.jobs().end(),
                             std::copy(alongside.begin(), alongside.end(), jobs));
  gen_matrix<K>(key.a, key.rho, std::span<const SpongeJob>(jobs, end));
  noise.finish();
  for (int i = 0; i < K; ++i) poly_ntt(key.s[i]);
  for (int i = 0; i < K; ++i) poly_ntt(e[i]);
  PolyCache cache[K];
  ScopedWipe wipe_cache(cache);
  for (int j = 0; j < K; ++j) poly_mulcache(cache[j], key.s[j]);
  for (int i = 0; i < K; ++i) {
    poly_basemul_acc<K>(key.t[i], pointers<K>(key.a[i]), key.s, cache);
    poly_tomont(key.t[i]);
    poly_add(key.t[i], e[i]);
    poly_reduce(key.t[i]);
  }
  secure_wipe(in, sizeof(in));
  secure_wipe(g, sizeof(g));
}

template <int K>
void encode_ek(uint8_t* ek, const PkeKey<K>& key) {
  for (int i = 0; i < K; ++i) poly_tobytes(ek + i * kPolyBytes, key.t[i]);
  std::memcpy(ek + Sizes<K>::kPolyVec, key.rho, kSymBytes);
}

// K-PKE.Encrypt(ek, m, r) (Algorithm 14) with Â and t̂ already at hand.
template <int K>
void pke_encrypt(uint8_t* ct, const Poly (&a)[K][K], const Poly (&t)[K],
                 const uint8_t m[kSymBytes], const uint8_t r[kSymBytes]) {
  struct Work {
    Poly y[K], e1[K], e2, mu, u[K], v;
    PolyCache cache[K];
  } w;
  ScopedWipe wipe(w);
  Poly* noise[2 * K + 1];
  for (int i = 0; i < K; ++i) {
    noise[i] = &w.y[i];
    noise[K + i] = &w.e1[i];
  }
  noise[2 * K] = &w.e2;
  poly_getnoise_eta2(noise, 2 * K + 1, r, 0);
  for (int i = 0; i < K; ++i) poly_ntt(w.y[i]);

  // u = NTT^-1(Â^T ∘ ŷ) + e1
  for (int j = 0; j < K; ++j) poly_mulcache(w.cache[j], w.y[j]);
  for (int i = 0; i < K; ++i) {
    poly_basemul_acc<K>(w.u[i], column<K>(a, i), w.y, w.cache);
    poly_invntt_tomont(w.u[i]);
    poly_add(w.u[i], w.e1[i]);
    poly_reduce(w.u[i]);
  }
  // v = NTT^-1(t̂^T ∘ ŷ) + e2 + μ
  poly_basemul_acc<K>(w.v, pointers<K>(t), w.y, w.cache);
  poly_invntt_tomont(w.v);
  poly_decompress<1>(w.mu, m);
  poly_add(w.v, w.e2);
  poly_add(w.v, w.mu);
  poly_reduce(w.v);

  constexpr int du = Params<K>::kDu, dv = Params<K>::kDv;
  for (int i = 0; i < K; ++i) poly_compress<du>(ct + i * 32 * du, w.u[i]);
  poly_compress<dv>(ct + Sizes<K>::kCtU, w.v);
}

// K-PKE.Decrypt(dk, c) (Algorithm 15) with ŝ at hand.
template <int K>
void pke_decrypt(uint8_t m[kSymBytes], const Poly (&s)[K], const uint8_t* ct) {
  struct Work {
    Poly u[K], v, w;
    PolyCache cache[K];
  } w;
  ScopedWipe wipe(w);
  constexpr int du = Params<K>::kDu, dv = Params<K>::kDv;
  for (int i = 0; i < K; ++i) {
    poly_decompress<du>(w.u[i], ct + i * 32 * du);
    poly_ntt(w.u[i]);
  }
  poly_decompress<dv>(w.v, ct + Sizes<K>::kCtU);
  for (int j = 0; j < K; ++j) poly_mulcache(w.cache[j], w.u[j]);
  poly_basemul_acc<K>(w.w, pointers<K>(s), w.u, w.cache);
  poly_invntt_tomont(w.w);
  for (int i = 0; i < kN; ++i) w.w.c[i] = static_cast<int16_t>(w.v.c[i] - w.w.c[i]);
  poly_reduce(w.w);
  poly_compress<1>(m, w.w);
}

// Encaps_internal (Algorithm 17) on a checked ek.
template <int K>
void kem_encaps(const uint8_t* ek, const uint8_t m[kSymBytes], uint8_t* ct, uint8_t* ss) {
  struct Work {
    Poly a[K][K];
    Poly t[K];
    uint8_t in[2 * kSymBytes];  // m || H(ek)
    uint8_t g[2 * kSymBytes];   // K || r
  } w;
  ScopedWipe wipe(w);
  for (int i = 0; i < K; ++i) poly_frombytes(w.t[i], ek + i * kPolyBytes);
  const uint8_t* rho = ek + Sizes<K>::kPolyVec;
  const SpongeJob hash_ek = {kShake256Rate, kSha3Domain, ByteView(ek, Sizes<K>::kEk),
                             MutableByteView(w.in + kSymBytes, kSymBytes)};
  gen_matrix<K>(w.a, rho, std::span(&hash_ek, 1));
  std::memcpy(w.in, m, kSymBytes);
  hash_g(w.g, ByteView(w.in, sizeof(w.in)));
  pke_encrypt<K>(ct, w.a, w.t, m, w.g + kSymBytes);
  std::memcpy(ss, w.g, kSymBytes);
}

// The implicit-rejection key J(z || c), computed as a job alongside the matrix.
template <int K>
struct RejectionKey {
  uint8_t in[kSymBytes + Sizes<K>::kCt];  // z || c
  uint8_t kbar[kSymBytes];

  SpongeJob job(const uint8_t z[kSymBytes], const uint8_t* ct) {
    std::memcpy(in, z, kSymBytes);
    std::memcpy(in + kSymBytes, ct, Sizes<K>::kCt);
    return {kShake256Rate, kShakeDomain, ByteView(in, sizeof(in)), MutableByteView(kbar)};
  }
};

// Decaps_internal (Algorithm 18) with the working K-PKE key, h = H(ek) and J(z || c).
template <int K>
void kem_decaps(const PkeKey<K>& key, const uint8_t h[kSymBytes],
                const uint8_t kbar[kSymBytes], const uint8_t* ct, uint8_t* ss) {
  struct Work {
    uint8_t in[2 * kSymBytes];  // m' || h
    uint8_t g[2 * kSymBytes];   // K' || r'
    uint8_t ct2[Sizes<K>::kCt];
  } w;
  ScopedWipe wipe(w);
  pke_decrypt<K>(w.in, key.s, ct);
  std::memcpy(w.in + kSymBytes, h, kSymBytes);
  hash_g(w.g, ByteView(w.in, sizeof(w.in)));
  pke_encrypt<K>(w.ct2, key.a, key.t, w.in, w.g + kSymBytes);
  const uint8_t equal = ct_equal_mask(ct, w.ct2, Sizes<K>::kCt);
  ct_select(ss, w.g, kbar, kSymBytes, equal);
}

// ---------------------------------------------------------------------------------------
// Typed entry points

template <int K>
void keygen_k(const uint8_t* d, const uint8_t* z, uint8_t* ek, uint8_t* dk) {
  PkeKey<K> key;
  ScopedWipe wipe(key);
  pke_keygen<K>(key, d);
  encode_ek<K>(ek, key);
  if (dk != nullptr) {
    for (int i = 0; i < K; ++i) poly_tobytes(dk + i * kPolyBytes, key.s[i]);
    std::memcpy(dk + Sizes<K>::kPolyVec, ek, Sizes<K>::kEk);
    const auto h = sha3_256(ByteView(ek, Sizes<K>::kEk));
    std::memcpy(dk + Sizes<K>::kPolyVec + Sizes<K>::kEk, h.data(), kSymBytes);
    std::memcpy(dk + Sizes<K>::kPolyVec + Sizes<K>::kEk + kSymBytes, z, kSymBytes);
  }
}

// Decodes t̂ and looks for a coefficient of q or more: q - 1 - c is then negative, and the
// sign bit survives the OR over all of them.
template <int K>
bool check_ek_k(const uint8_t* ek) {
  Poly t;
  int16_t below_q = 0;
  for (int i = 0; i < K; ++i) {
    poly_frombytes(t, ek + i * kPolyBytes);
    for (int16_t c : t.c) below_q = static_cast<int16_t>(below_q | (kQ - 1 - c));
  }
  return below_q >= 0;
}

template <int K>
void decaps_dk_k(const uint8_t* dk, const uint8_t* ct, uint8_t* ss) {
  PkeKey<K> key;
  ScopedWipe wipe(key);
  const uint8_t* ek = dk + Sizes<K>::kPolyVec;
  const uint8_t* h = ek + Sizes<K>::kEk;
  const uint8_t* z = h + kSymBytes;
  for (int i = 0; i < K; ++i) {
    poly_frombytes(key.s[i], dk + i * kPolyBytes);
    poly_frombytes(key.t[i], ek + i * kPolyBytes);
  }
  std::memcpy(key.rho, ek + Sizes<K>::kPolyVec, kSymBytes);
  RejectionKey<K> j;
  ScopedWipe wipe_j(j);
  const SpongeJob j_job = j.job(z, ct);
  gen_matrix<K>(key.a, key.rho, std::span(&j_job, 1));
  kem_decaps<K>(key, h, j.kbar, ct, ss);
}

// From the seeds: the matrix, t̂ and ŝ of key generation are used directly, so Â is sampled
// once; only ek is encoded, for H(ek).
template <int K>
void decaps_seed_k(const uint8_t* d, const uint8_t* z, const uint8_t* ct, uint8_t* ss) {
  PkeKey<K> key;
  ScopedWipe wipe(key);
  RejectionKey<K> j;
  ScopedWipe wipe_j(j);
  const SpongeJob j_job = j.job(z, ct);
  pke_keygen<K>(key, d, std::span(&j_job, 1));
  uint8_t ek[Sizes<K>::kEk];
  encode_ek<K>(ek, key);
  const auto h = sha3_256(ByteView(ek, sizeof(ek)));
  kem_decaps<K>(key, h.data(), j.kbar, ct, ss);
}

constexpr CryptoError kSeedLength = CryptoError::malformed("ML-KEM seed length");
constexpr CryptoError kOutputLength = CryptoError::malformed("ML-KEM output length");
constexpr CryptoError kKeyLength = CryptoError::malformed("ML-KEM key length");
constexpr CryptoError kKeyInvalid = CryptoError::malformed("ML-KEM encapsulation key invalid");
constexpr CryptoError kMessageLength = CryptoError::malformed("ML-KEM message length");
constexpr CryptoError kDkLength = CryptoError::malformed("ML-KEM decapsulation key length");
constexpr CryptoError kCiphertext = CryptoError::malformed("ML-KEM ciphertext");

// Runs f.template operator()<k>() for the parameter set's k.
template <typename F>
void with_k(MlKemLevel level, F&& f) {
  if (level == MlKemLevel::k768) {
    f.template operator()<3>();
  } else {
    f.template operator()<4>();
  }
}

bool seeds_ok(ByteView d, ByteView z) {
  return d.size() == kMlKemSeedSize && z.size() == kMlKemSeedSize;
}

}  // namespace

CryptoResult<void> ml_kem_keygen(MlKemLevel level, ByteView d, ByteView z,
                                 MutableByteView ek_out, MutableByteView dk_out) {
  if (!seeds_ok(d, z)) return std::unexpected(kSeedLength);
  if (ek_out.size() != ml_kem_encapsulation_key_size(level) ||
      dk_out.size() != ml_kem_decapsulation_key_size(level)) {
    return std::unexpected(kOutputLength);
  }
  with_k(level, [&]<int K>() { keygen_k<K>(d.data(), z.data(), ek_out.data(), dk_out.data()); });
  return {};
}

CryptoResult<void> ml_kem_encapsulation_key_from_seed(MlKemLevel level, ByteView d, ByteView z,
                                                      MutableByteView ek_out) {
  if (!seeds_ok(d, z)) return std::unexpected(kSeedLength);
  if (ek_out.size() != ml_kem_encapsulation_key_size(level)) {
    return std::unexpected(kOutputLength);
  }
  with_k(level, [&]<int K>() { keygen_k<K>(d.data(), z.data(), ek_out.data(), nullptr); });
  return {};
}

CryptoResult<void> ml_kem_check_encapsulation_key(MlKemLevel level, ByteView ek) {
  if (ek.size() != ml_kem_encapsulation_key_size(level)) return std::unexpected(kKeyLength);
  bool ok = false;
  with_k(level, [&]<int K>() { ok = check_ek_k<K>(ek.data()); });
  if (!ok) return std::unexpected(kKeyInvalid);
  return {};
}

CryptoResult<void> ml_kem_encapsulate(MlKemLevel level, ByteView ek, ByteView m,
                                      MutableByteView ct_out, MutableByteView ss_out) {
  if (auto checked = ml_kem_check_encapsulation_key(level, ek); !checked) return checked;
  if (m.size() != kMlKemMessageSize) return std::unexpected(kMessageLength);
  if (ct_out.size() != ml_kem_ciphertext_size(level) || ss_out.size() != kMlKemSharedSecretSize) {
    return std::unexpected(kOutputLength);
  }
  with_k(level, [&]<int K>() { kem_encaps<K>(ek.data(), m.data(), ct_out.data(), ss_out.data()); });
  return {};
}

CryptoResult<void> ml_kem_decapsulate(MlKemLevel level, ByteView dk, ByteView ct,
                                      MutableByteView ss_out) {
  if (dk.size() != ml_kem_decapsulation_key_size(level)) return std::unexpected(kDkLength);
  if (ct.size() != ml_kem_ciphertext_size(level)) return std::unexpected(kCiphertext);
  if (ss_out.size() != kMlKemSharedSecretSize) return std::unexpected(kOutputLength);
  with_k(level, [&]<int K>() { decaps_dk_k<K>(dk.data(), ct.data(), ss_out.data()); });
  return {};
}

CryptoResult<void> ml_kem_decapsulate_from_seed(MlKemLevel level, ByteView d, ByteView z,
                                                ByteView ct, MutableByteView ss_out) {
  if (!seeds_ok(d, z)) return std::unexpected(kSeedLength);
  if (ct.size() != ml_kem_ciphertext_size(level)) return std::unexpected(kCiphertext);
  if (ss_out.size() != kMlKemSharedSecretSize) return std::unexpected(kOutputLength);
  with_k(level, [&]<int K>() { decaps_seed_k<K>(d.data(), z.data(), ct.data(), ss_out.data()); });
  return {};
}

}  // namespace vova::pq

