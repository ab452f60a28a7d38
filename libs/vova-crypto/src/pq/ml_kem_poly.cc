#include "pq/ml_kem_poly.h"

#include <bit>
#include <cstring>

#include "vova/crypto/bytes.h"
#include "vova/crypto/keccak.h"
#include "vova/crypto/secure.h"

namespace vova::pq::ml_kem_internal {
namespace {

constexpr int16_t kQInv = -3327;  // q^-1 mod 2^16, signed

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

}  // namespace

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

// One layer of the inverse NTT (Gentleman-Sande), ζ taken from the end of the table. The sums
// grow by a factor of two per layer; REDUCE brings them back to centred representatives.
// Reducing after layers 3 and 6 only keeps every value and every difference below 8q, inside
// 16 bits, and every product with ζ below q·2^15.
template <int LEN, bool REDUCE>
inline void invntt_layer(int16_t* r) {
  constexpr int kLastZeta = 256 / LEN - 1;
  for (int block = 0; block < 128 / LEN; ++block) {
    const int16_t zeta = kZetas[kLastZeta - block];
    int16_t* lo = r + 2 * LEN * block;
    int16_t* hi = lo + LEN;
    for (int j = 0; j < LEN; ++j) {
      const int16_t t = lo[j];
      const int16_t sum = static_cast<int16_t>(t + hi[j]);
      lo[j] = REDUCE ? barrett_reduce(sum) : sum;
      hi[j] = fqmul(zeta, static_cast<int16_t>(hi[j] - t));
    }
  }
}

// Inverse NTT with the factor 2^16 (Montgomery) folded in; input |a| < q, output |a| < q.
void poly_invntt_tomont(Poly& p) {
  constexpr int16_t f = 1441;  // 2^32 / 128 mod q
  invntt_layer<2, false>(p.c);    // < 2q
  invntt_layer<4, false>(p.c);    // < 4q
  invntt_layer<8, true>(p.c);     // < q
  invntt_layer<16, false>(p.c);   // < 2q
  invntt_layer<32, false>(p.c);   // < 4q
  invntt_layer<64, true>(p.c);    // < q
  invntt_layer<128, false>(p.c);  // < 2q
  for (int j = 0; j < kN; ++j) p.c[j] = fqmul(p.c[j], f);
}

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
// Eight coefficients fill exactly d bytes, so each group of eight is packed on its own; with
// the bit positions fixed per group the compiler unrolls the packing completely.
template <int D>
void poly_compress(uint8_t* out, const Poly& p) {
  for (int g = 0; g < kN / 8; ++g) {
    uint64_t acc = 0;
    int bits = 0;
    uint8_t* o = out + g * D;
    for (int i = 0; i < 8; ++i) {
      acc |= static_cast<uint64_t>(compress<D>(to_unsigned(p.c[8 * g + i]))) << bits;
      bits += D;
      while (bits >= 8) {
        *o++ = static_cast<uint8_t>(acc);
        acc >>= 8;
        bits -= 8;
      }
    }
  }
}

// ByteDecode_d then Decompress_d: coefficients in [0, q). Groups of eight as above.
template <int D>
void poly_decompress(Poly& p, const uint8_t* in) {
  for (int g = 0; g < kN / 8; ++g) {
    uint64_t acc = 0;
    int bits = 0;
    const uint8_t* i8 = in + g * D;
    for (int i = 0; i < 8; ++i) {
      while (bits < D) {
        acc |= static_cast<uint64_t>(*i8++) << bits;
        bits += 8;
      }
      p.c[8 * g + i] = decompress<D>(static_cast<uint16_t>(acc & ((1u << D) - 1)));
      acc >>= D;
      bits -= D;
    }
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
static int rej_uniform(int16_t* r, int len, const uint8_t* buf, size_t buflen) {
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

// SamplePolyCBD_2(PRF_2(s, nonce)): the first 128 bytes of SHAKE256(s || nonce), taken from
// one whole output block (a block copy instead of a byte-wise partial squeeze).
void poly_getnoise_eta2(Poly& p, const uint8_t seed[kSymBytes], uint8_t nonce) {
  uint8_t in[kSymBytes + 1];
  std::memcpy(in, seed, kSymBytes);
  in[kSymBytes] = nonce;
  uint8_t buf[Shake256::kRate];
  static_assert(Shake256::kRate >= 128);
  Shake256 prf;
  prf.absorb(in);
  prf.squeeze_blocks(buf);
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

template void poly_basemul_acc<3>(Poly&, const std::array<const Poly*, 3>&, const Poly (&)[3],
                                  const PolyCache (&)[3]);
template void poly_basemul_acc<4>(Poly&, const std::array<const Poly*, 4>&, const Poly (&)[4],
                                  const PolyCache (&)[4]);
template void poly_compress<4>(uint8_t*, const Poly&);
template void poly_compress<5>(uint8_t*, const Poly&);
template void poly_compress<10>(uint8_t*, const Poly&);
template void poly_compress<11>(uint8_t*, const Poly&);
template void poly_decompress<4>(Poly&, const uint8_t*);
template void poly_decompress<5>(Poly&, const uint8_t*);
template void poly_decompress<10>(Poly&, const uint8_t*);
template void poly_decompress<11>(Poly&, const uint8_t*);

}  // namespace vova::pq::ml_kem_internal
