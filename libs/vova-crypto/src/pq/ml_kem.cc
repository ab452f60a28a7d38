// ML-KEM (FIPS 203): the arithmetic follows the structure of the Kyber reference code
// (signed 16-bit coefficients, Montgomery and Barrett reduction, a merged-layer-free NTT with
// precomputed zetas in Montgomery form), written here for the two parameter sets the system
// uses. Everything is templated on k so the loops have constant bounds.
//
// Constant time: no branch and no table index depends on secret data. Rejection sampling of
// the matrix works on public data (ρ); the implicit-rejection choice is a mask select.
#include "pq/ml_kem.h"

#include <array>
#include <bit>
#include <cstring>

#include "vova/crypto/keccak.h"
#include "vova/crypto/secure.h"

namespace vova::pq {
namespace {

constexpr int kN = 256;
constexpr int16_t kQ = 3329;
constexpr int16_t kQInv = -3327;  // q^-1 mod 2^16, signed
constexpr size_t kPolyBytes = 384;
constexpr size_t kSymBytes = 32;

struct alignas(32) Poly {
  int16_t c[kN];
};

// ---------------------------------------------------------------------------------------
// Field arithmetic

// a·2^-16 mod q for |a| < q·2^15; the result lies in (-q, q).
inline int16_t montgomery_reduce(int32_t a) {
  const int16_t t = static_cast<int16_t>(static_cast<int16_t>(a) * kQInv);
  return static_cast<int16_t>((a - static_cast<int32_t>(t) * kQ) >> 16);
}

// The centred representative of a mod q, in [-(q-1)/2, (q-1)/2].
// t = round(a·v / 2^26) is computed as (high half of a·v, plus 2^9) >> 10, which is the same
// integer and stays in 16-bit lanes when vectorised.
inline int16_t barrett_reduce(int16_t a) {
  constexpr int32_t v = ((1 << 26) + kQ / 2) / kQ;
  const int16_t hi = static_cast<int16_t>((v * a) >> 16);
  const int16_t t = static_cast<int16_t>((hi + (1 << 9)) >> 10);
  return static_cast<int16_t>(a - t * kQ);
}

// a·b·2^-16 mod q, in (-q, q) for |a·b| < q·2^15. Written with 16-bit halves only (the low
// halves of a·b and t·q agree, so the high halves differ by exactly the result), which the
// compiler maps onto 16-bit vector multiplies.
inline int16_t fqmul(int16_t a, int16_t b) {
  const int32_t p = static_cast<int32_t>(a) * b;
  const int16_t t = static_cast<int16_t>(static_cast<int16_t>(p) * kQInv);
  const int16_t hi = static_cast<int16_t>(p >> 16);
  const int16_t tq_hi = static_cast<int16_t>((static_cast<int32_t>(t) * kQ) >> 16);
  return static_cast<int16_t>(hi - tq_hi);
}

// Maps a centred or (-q, q) coefficient to [0, q) without branching.
inline uint16_t to_unsigned(int16_t a) {
  return static_cast<uint16_t>(a + ((a >> 15) & kQ));
}

// ζ^BitRev7(i)·2^16 mod q, centred, for ζ = 17.
constexpr std::array<int16_t, 128> make_zetas() {
  std::array<int16_t, 128> z{};
  for (int i = 0; i < 128; ++i) {
    int br = 0;
    for (int b = 0; b < 7; ++b) br |= ((i >> b) & 1) << (6 - b);
    int64_t p = 1;
    for (int e = 0; e < br; ++e) p = p * 17 % kQ;
    int64_t m = p * 65536 % kQ;
    if (m > kQ / 2) m -= kQ;
    z[i] = static_cast<int16_t>(m);
  }
  return z;
}
constexpr std::array<int16_t, 128> kZetas = make_zetas();

// One layer of the forward NTT: 128/LEN blocks of 2·LEN coefficients, each with its own ζ.
// LEN is a template constant so that every layer, the short ones included, becomes
// straight-line work the compiler can vectorise.
template <int LEN>
inline void ntt_layer(int16_t* r) {
  constexpr int kFirstZeta = 128 / LEN;
  for (int block = 0; block < 128 / LEN; ++block) {
    const int16_t zeta = kZetas[kFirstZeta + block];
    int16_t* lo = r + 2 * LEN * block;
    int16_t* hi = lo + LEN;
    for (int j = 0; j < LEN; ++j) {
      const int16_t t = fqmul(zeta, hi[j]);
      hi[j] = static_cast<int16_t>(lo[j] - t);
      lo[j] = static_cast<int16_t>(lo[j] + t);
    }
  }
}

// Forward NTT, in place; input |a| < q, output reduced to centred representatives.
void poly_ntt(Poly& p) {
  ntt_layer<128>(p.c);
  ntt_layer<64>(p.c);
  ntt_layer<32>(p.c);
  ntt_layer<16>(p.c);
  ntt_layer<8>(p.c);
  ntt_layer<4>(p.c);
  ntt_layer<2>(p.c);
  for (int i = 0; i < kN; ++i) p.c[i] = barrett_reduce(p.c[i]);
}

// One layer of the inverse NTT (Gentleman-Sande), ζ taken from the end of the table.
template <int LEN>
inline void invntt_layer(int16_t* r) {
  constexpr int kLastZeta = 256 / LEN - 1;
  for (int block = 0; block < 128 / LEN; ++block) {
    const int16_t zeta = kZetas[kLastZeta - block];
    int16_t* lo = r + 2 * LEN * block;
    int16_t* hi = lo + LEN;
    for (int j = 0; j < LEN; ++j) {
      const int16_t t = lo[j];
      lo[j] = barrett_reduce(static_cast<int16_t>(t + hi[j]));
      hi[j] = fqmul(zeta, static_cast<int16_t>(hi[j] - t));
    }
  }
}

// Inverse NTT with the factor 2^16 (Montgomery) folded in; input |a| < q.
void poly_invntt_tomont(Poly& p) {
  constexpr int16_t f = 1441;  // 2^32 / 128 mod q
  invntt_layer<2>(p.c);
  invntt_layer<4>(p.c);
  invntt_layer<8>(p.c);
  invntt_layer<16>(p.c);
  invntt_layer<32>(p.c);
  invntt_layer<64>(p.c);
  invntt_layer<128>(p.c);
  for (int j = 0; j < kN; ++j) p.c[j] = fqmul(p.c[j], f);
}

// The products b1·ζ and b3·(-ζ) of each coefficient pair of b, computed once for a polynomial
// that is multiplied by several others.
struct PolyCache {
  int16_t c[kN / 2];
};

void poly_mulcache(PolyCache& cache, const Poly& b) {
  for (int i = 0; i < kN / 4; ++i) {
    const int16_t zeta = kZetas[64 + i];
    cache.c[2 * i] = fqmul(b.c[4 * i + 1], zeta);
    cache.c[2 * i + 1] = fqmul(b.c[4 * i + 3], static_cast<int16_t>(-zeta));
  }
}

// r = Σ_j a_j ∘ b_j in the NTT domain, times 2^-16: products of degree-1 pairs modulo
// X^2 - ζ, summed in 32 bits and reduced once. b_j is reduced (|b| <= q/2) with its cache;
// a_j may be any 12-bit decoding (below 4096), so each sum stays below 2^25 per term and
// under q·2^15 for k = 4. The result lies in (-q, q).
template <int K>
void poly_basemul_acc(Poly& r, const std::array<const Poly*, K>& a, const Poly (&b)[K],
                      const PolyCache (&bc)[K]) {
  for (int i = 0; i < kN / 2; ++i) {
    int32_t r0 = 0, r1 = 0;
    for (int j = 0; j < K; ++j) {
      const int32_t a0 = a[j]->c[2 * i], a1 = a[j]->c[2 * i + 1];
      const int32_t b0 = b[j].c[2 * i], b1 = b[j].c[2 * i + 1];
      r0 += a0 * b0 + a1 * bc[j].c[i];
      r1 += a0 * b1 + a1 * b0;
    }
    r.c[2 * i] = montgomery_reduce(r0);
    r.c[2 * i + 1] = montgomery_reduce(r1);
  }
}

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

void poly_reduce(Poly& p) {
  for (int i = 0; i < kN; ++i) p.c[i] = barrett_reduce(p.c[i]);
}

// Multiplies by 2^16 (into the Montgomery domain).
void poly_tomont(Poly& p) {
  constexpr int16_t f = static_cast<int16_t>((1ULL << 32) % kQ);
  for (int i = 0; i < kN; ++i) p.c[i] = montgomery_reduce(static_cast<int32_t>(p.c[i]) * f);
}

void poly_add(Poly& r, const Poly& a) {
  for (int i = 0; i < kN; ++i) r.c[i] = static_cast<int16_t>(r.c[i] + a.c[i]);
}

// ---------------------------------------------------------------------------------------
// Byte forms

// ByteEncode12 of a polynomial with coefficients in (-q, q); the output holds [0, q).
void poly_tobytes(uint8_t out[kPolyBytes], const Poly& p) {
  for (int i = 0; i < kN / 2; ++i) {
    const uint16_t t0 = to_unsigned(p.c[2 * i]);
    const uint16_t t1 = to_unsigned(p.c[2 * i + 1]);
    out[3 * i + 0] = static_cast<uint8_t>(t0);
    out[3 * i + 1] = static_cast<uint8_t>((t0 >> 8) | (t1 << 4));
    out[3 * i + 2] = static_cast<uint8_t>(t1 >> 4);
  }
}

// ByteDecode12 without reduction: coefficients in [0, 4096).
void poly_frombytes(Poly& p, const uint8_t in[kPolyBytes]) {
  for (int i = 0; i < kN / 2; ++i) {
    const uint16_t b0 = in[3 * i], b1 = in[3 * i + 1], b2 = in[3 * i + 2];
    p.c[2 * i] = static_cast<int16_t>((b0 | (b1 << 8)) & 0xfff);
    p.c[2 * i + 1] = static_cast<int16_t>(((b1 >> 4) | (b2 << 4)) & 0xfff);
  }
}

// Compress_d(x) = round(2^d·x / q) mod 2^d for x in [0, q): floor((2^d·x + 1664) / q) by a
// multiplication (never a division instruction, whatever the optimisation level).
template <int D>
inline uint16_t compress(uint16_t x) {
  constexpr uint64_t kMagic = ((1ULL << 40) + kQ - 1) / kQ;
  const uint64_t n = (static_cast<uint64_t>(x) << D) + 1664;
  return static_cast<uint16_t>(((n * kMagic) >> 40) & ((1u << D) - 1));
}

// Decompress_d(y) = round(q·y / 2^d).
template <int D>
inline int16_t decompress(uint16_t y) {
  return static_cast<int16_t>((static_cast<uint32_t>(y) * kQ + (1u << (D - 1))) >> D);
}

// Compress_d then ByteEncode_d of one polynomial (coefficients in (-q, q)): 32·d bytes.
template <int D>
void poly_compress(uint8_t* out, const Poly& p) {
  uint64_t acc = 0;
  int bits = 0;
  for (int i = 0; i < kN; ++i) {
    acc |= static_cast<uint64_t>(compress<D>(to_unsigned(p.c[i]))) << bits;
    bits += D;
    while (bits >= 8) {
      *out++ = static_cast<uint8_t>(acc);
      acc >>= 8;
      bits -= 8;
    }
  }
}

// ByteDecode_d then Decompress_d: coefficients in [0, q).
template <int D>
void poly_decompress(Poly& p, const uint8_t* in) {
  uint64_t acc = 0;
  int bits = 0;
  for (int i = 0; i < kN; ++i) {
    while (bits < D) {
      acc |= static_cast<uint64_t>(*in++) << bits;
      bits += 8;
    }
    p.c[i] = decompress<D>(static_cast<uint16_t>(acc & ((1u << D) - 1)));
    acc >>= D;
    bits -= D;
  }
}

// Decompress_1(ByteDecode_1(m)): each bit to 0 or 1665, by mask.
void poly_frommsg(Poly& p, const uint8_t m[kSymBytes]) {
  for (int i = 0; i < kN / 8; ++i) {
    for (int j = 0; j < 8; ++j) {
      const int16_t mask = static_cast<int16_t>(-static_cast<int16_t>((m[i] >> j) & 1));
      p.c[8 * i + j] = static_cast<int16_t>(mask & ((kQ + 1) / 2));
    }
  }
}

// ByteEncode_1(Compress_1(p)) for coefficients in (-q, q).
void poly_tomsg(uint8_t m[kSymBytes], const Poly& p) {
  for (int i = 0; i < kN / 8; ++i) {
    uint8_t byte = 0;
    for (int j = 0; j < 8; ++j) {
      byte = static_cast<uint8_t>(byte | (compress<1>(to_unsigned(p.c[8 * i + j])) << j));
    }
    m[i] = byte;
  }
}

// ---------------------------------------------------------------------------------------
// Sampling

// SampleNTT's inner loop: 12-bit candidates below q, taken in order; returns how many were
// written (at most len). Works on public data only.
int rej_uniform(int16_t* r, int len, const uint8_t* buf, size_t buflen) {
  int ctr = 0;
  size_t pos = 0;
  while (ctr < len && pos + 3 <= buflen) {
    const uint16_t d1 = static_cast<uint16_t>((buf[pos] | (buf[pos + 1] << 8)) & 0xfff);
    const uint16_t d2 = static_cast<uint16_t>((buf[pos + 1] >> 4) | (buf[pos + 2] << 4));
    pos += 3;
    if (d1 < kQ) r[ctr++] = static_cast<int16_t>(d1);
    if (ctr < len && d2 < kQ) r[ctr++] = static_cast<int16_t>(d2);
  }
  return ctr;
}

// SampleNTT(ρ || x || y): three blocks first (enough almost always), then one at a time.
void sample_ntt(Poly& p, const uint8_t rho[kSymBytes], uint8_t x, uint8_t y) {
  uint8_t seed[kSymBytes + 2];
  std::memcpy(seed, rho, kSymBytes);
  seed[kSymBytes] = x;
  seed[kSymBytes + 1] = y;
  Shake128 xof;
  xof.absorb(seed);
  uint8_t buf[3 * Shake128::kRate];
  xof.squeeze_blocks(buf);
  int ctr = rej_uniform(p.c, kN, buf, sizeof(buf));
  while (ctr < kN) {
    xof.squeeze_blocks(MutableByteView(buf, Shake128::kRate));
    ctr += rej_uniform(p.c + ctr, kN - ctr, buf, Shake128::kRate);
  }
}

// Â[i][j] = SampleNTT(ρ || j || i) (FIPS 203 Algorithm 13, step 6).
template <int K>
void gen_matrix(Poly (&a)[K][K], const uint8_t rho[kSymBytes]) {
  for (int i = 0; i < K; ++i)
    for (int j = 0; j < K; ++j)
      sample_ntt(a[i][j], rho, static_cast<uint8_t>(j), static_cast<uint8_t>(i));
}

// SamplePolyCBD_2(PRF_2(s, nonce)): 128 bytes of SHAKE256(s || nonce).
void poly_getnoise_eta2(Poly& p, const uint8_t seed[kSymBytes], uint8_t nonce) {
  uint8_t in[kSymBytes + 1];
  std::memcpy(in, seed, kSymBytes);
  in[kSymBytes] = nonce;
  uint8_t buf[128];
  Shake256 prf;
  prf.absorb(in);
  prf.squeeze(buf);
  for (int i = 0; i < kN / 8; ++i) {
    uint32_t t;
    std::memcpy(&t, buf + 4 * i, 4);
    if constexpr (std::endian::native == std::endian::big) t = __builtin_bswap32(t);
    const uint32_t d = (t & 0x55555555u) + ((t >> 1) & 0x55555555u);
    for (int j = 0; j < 8; ++j) {
      const int16_t a = static_cast<int16_t>((d >> (4 * j)) & 3);
      const int16_t b = static_cast<int16_t>((d >> (4 * j + 2)) & 3);
      p.c[8 * i + j] = static_cast<int16_t>(a - b);
    }
  }
  secure_wipe(in, sizeof(in));
  secure_wipe(buf, sizeof(buf));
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

// K-PKE.KeyGen(d) (Algorithm 13) into the working form.
template <int K>
void pke_keygen(PkeKey<K>& key, const uint8_t d[kSymBytes]) {
  uint8_t in[kSymBytes + 1];
  std::memcpy(in, d, kSymBytes);
  in[kSymBytes] = static_cast<uint8_t>(K);
  uint8_t g[2 * kSymBytes];  // ρ || σ
  hash_g(g, ByteView(in, sizeof(in)));
  const uint8_t* sigma = g + kSymBytes;
  std::memcpy(key.rho, g, kSymBytes);

  gen_matrix<K>(key.a, key.rho);
  Poly e[K];
  ScopedWipe wipe_e(e);
  uint8_t nonce = 0;
  for (int i = 0; i < K; ++i) poly_getnoise_eta2(key.s[i], sigma, nonce++);
  for (int i = 0; i < K; ++i) poly_getnoise_eta2(e[i], sigma, nonce++);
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
  uint8_t nonce = 0;
  for (int i = 0; i < K; ++i) poly_getnoise_eta2(w.y[i], r, nonce++);
  for (int i = 0; i < K; ++i) poly_getnoise_eta2(w.e1[i], r, nonce++);
  poly_getnoise_eta2(w.e2, r, nonce++);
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
  poly_frommsg(w.mu, m);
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
  poly_tomsg(m, w.w);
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
  gen_matrix<K>(w.a, rho);
  std::memcpy(w.in, m, kSymBytes);
  const auto h = sha3_256(ByteView(ek, Sizes<K>::kEk));
  std::memcpy(w.in + kSymBytes, h.data(), kSymBytes);
  hash_g(w.g, ByteView(w.in, sizeof(w.in)));
  pke_encrypt<K>(ct, w.a, w.t, m, w.g + kSymBytes);
  std::memcpy(ss, w.g, kSymBytes);
}

// Decaps_internal (Algorithm 18) with the working K-PKE key, h = H(ek) and z.
template <int K>
void kem_decaps(const PkeKey<K>& key, const uint8_t h[kSymBytes], const uint8_t z[kSymBytes],
                const uint8_t* ct, uint8_t* ss) {
  struct Work {
    uint8_t in[2 * kSymBytes];  // m' || h
    uint8_t g[2 * kSymBytes];   // K' || r'
    uint8_t kbar[kSymBytes];
    uint8_t ct2[Sizes<K>::kCt];
  } w;
  ScopedWipe wipe(w);
  pke_decrypt<K>(w.in, key.s, ct);
  std::memcpy(w.in + kSymBytes, h, kSymBytes);
  hash_g(w.g, ByteView(w.in, sizeof(w.in)));
  {
    Shake256 j;
    j.absorb(ByteView(z, kSymBytes));
    j.absorb(ByteView(ct, Sizes<K>::kCt));
    j.squeeze(w.kbar);
  }
  pke_encrypt<K>(w.ct2, key.a, key.t, w.in, w.g + kSymBytes);
  const uint8_t equal = ct_equal_mask(ct, w.ct2, Sizes<K>::kCt);
  ct_select(ss, w.g, w.kbar, kSymBytes, equal);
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

template <int K>
bool check_ek_k(const uint8_t* ek) {
  for (size_t i = 0; i < Sizes<K>::kPolyVec; i += 3) {
    const uint16_t b0 = ek[i], b1 = ek[i + 1], b2 = ek[i + 2];
    const uint16_t c0 = static_cast<uint16_t>((b0 | (b1 << 8)) & 0xfff);
    const uint16_t c1 = static_cast<uint16_t>((b1 >> 4) | (b2 << 4));
    if (c0 >= kQ || c1 >= kQ) return false;
  }
  return true;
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
  gen_matrix<K>(key.a, key.rho);
  kem_decaps<K>(key, h, z, ct, ss);
}

// From the seeds: the matrix, t̂ and ŝ of key generation are used directly, so Â is sampled
// once; only ek is encoded, for H(ek).
template <int K>
void decaps_seed_k(const uint8_t* d, const uint8_t* z, const uint8_t* ct, uint8_t* ss) {
  PkeKey<K> key;
  ScopedWipe wipe(key);
  pke_keygen<K>(key, d);
  uint8_t ek[Sizes<K>::kEk];
  encode_ek<K>(ek, key);
  const auto h = sha3_256(ByteView(ek, sizeof(ek)));
  kem_decaps<K>(key, h.data(), z, ct, ss);
}

constexpr CryptoError kSeedLength = CryptoError::malformed("ML-KEM seed length");
constexpr CryptoError kOutputLength = CryptoError::malformed("ML-KEM output length");
constexpr CryptoError kKeyLength = CryptoError::malformed("ML-KEM key length");
constexpr CryptoError kKeyInvalid = CryptoError::malformed("ML-KEM encapsulation key invalid");
constexpr CryptoError kMessageLength = CryptoError::malformed("ML-KEM message length");
constexpr CryptoError kDkLength = CryptoError::malformed("ML-KEM decapsulation key length");
constexpr CryptoError kCiphertext = CryptoError::malformed("ML-KEM ciphertext");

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
  if (level == MlKemLevel::k768) {
    keygen_k<3>(d.data(), z.data(), ek_out.data(), dk_out.data());
  } else {
    keygen_k<4>(d.data(), z.data(), ek_out.data(), dk_out.data());
  }
  return {};
}

CryptoResult<void> ml_kem_encapsulation_key_from_seed(MlKemLevel level, ByteView d, ByteView z,
                                                      MutableByteView ek_out) {
  if (!seeds_ok(d, z)) return std::unexpected(kSeedLength);
  if (ek_out.size() != ml_kem_encapsulation_key_size(level)) {
    return std::unexpected(kOutputLength);
  }
  if (level == MlKemLevel::k768) {
    keygen_k<3>(d.data(), z.data(), ek_out.data(), nullptr);
  } else {
    keygen_k<4>(d.data(), z.data(), ek_out.data(), nullptr);
  }
  return {};
}

CryptoResult<void> ml_kem_check_encapsulation_key(MlKemLevel level, ByteView ek) {
  if (ek.size() != ml_kem_encapsulation_key_size(level)) return std::unexpected(kKeyLength);
  const bool ok = level == MlKemLevel::k768 ? check_ek_k<3>(ek.data()) : check_ek_k<4>(ek.data());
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
  if (level == MlKemLevel::k768) {
    kem_encaps<3>(ek.data(), m.data(), ct_out.data(), ss_out.data());
  } else {
    kem_encaps<4>(ek.data(), m.data(), ct_out.data(), ss_out.data());
  }
  return {};
}

CryptoResult<void> ml_kem_decapsulate(MlKemLevel level, ByteView dk, ByteView ct,
                                      MutableByteView ss_out) {
  if (dk.size() != ml_kem_decapsulation_key_size(level)) return std::unexpected(kDkLength);
  if (ct.size() != ml_kem_ciphertext_size(level)) return std::unexpected(kCiphertext);
  if (ss_out.size() != kMlKemSharedSecretSize) return std::unexpected(kOutputLength);
  if (level == MlKemLevel::k768) {
    decaps_dk_k<3>(dk.data(), ct.data(), ss_out.data());
  } else {
    decaps_dk_k<4>(dk.data(), ct.data(), ss_out.data());
  }
  return {};
}

CryptoResult<void> ml_kem_decapsulate_from_seed(MlKemLevel level, ByteView d, ByteView z,
                                                ByteView ct, MutableByteView ss_out) {
  if (!seeds_ok(d, z)) return std::unexpected(kSeedLength);
  if (ct.size() != ml_kem_ciphertext_size(level)) return std::unexpected(kCiphertext);
  if (ss_out.size() != kMlKemSharedSecretSize) return std::unexpected(kOutputLength);
  if (level == MlKemLevel::k768) {
    decaps_seed_k<3>(d.data(), z.data(), ct.data(), ss_out.data());
  } else {
    decaps_seed_k<4>(d.data(), z.data(), ct.data(), ss_out.data());
  }
  return {};
}

}  // namespace vova::pq
