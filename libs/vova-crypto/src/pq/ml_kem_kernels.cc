// The portable build of the ML-KEM kernels, and the choice of build.
#include "pq/ml_kem_kernels.h"

#include <atomic>
#include <bit>
#include <cstring>

namespace vova::pq::ml_kem_internal {
namespace {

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
  const int16_t hi = static_cast<int16_t>((int32_t{kBarrettV} * a) >> 16);
  const int16_t t = static_cast<int16_t>((hi + (1 << 9)) >> 10);
  return static_cast<int16_t>(a - t * kQ);
}

// a·b·2^-16 mod q, in (-q, q) for |a·b| < q·2^15. Written with 16-bit halves only (the low
// halves of a·b and t·q agree, so the high halves differ by exactly the result), the same
// steps the vector builds take with 16-bit multiplies.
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

// ---------------------------------------------------------------------------------------
// Transforms and products

// One layer of the forward NTT: 128/LEN blocks of 2·LEN coefficients, each with its own ζ.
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

void ntt(Poly& p) {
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

void invntt_tomont(Poly& p) {
  invntt_layer<2, false>(p.c);    // < 2q
  invntt_layer<4, false>(p.c);    // < 4q
  invntt_layer<8, true>(p.c);     // < q
  invntt_layer<16, false>(p.c);   // < 2q
  invntt_layer<32, false>(p.c);   // < 4q
  invntt_layer<64, true>(p.c);    // < q
  invntt_layer<128, false>(p.c);  // < 2q
  for (int j = 0; j < kN; ++j) p.c[j] = fqmul(p.c[j], kInverseScale);
}

void mulcache(PolyCache& cache, const Poly& b) {
  for (int i = 0; i < kN / 4; ++i) {
    const int16_t zeta = kZetas[64 + i];
    cache.c[4 * i] = 0;
    cache.c[4 * i + 1] = fqmul(b.c[4 * i + 1], zeta);
    cache.c[4 * i + 2] = 0;
    cache.c[4 * i + 3] = fqmul(b.c[4 * i + 3], static_cast<int16_t>(-zeta));
  }
}

// Products of degree-1 pairs modulo X^2 - ζ, summed in 32 bits and reduced once.
void basemul_acc(Poly& r, const Poly* const* a, const Poly* b, const PolyCache* bc, int k) {
  for (int i = 0; i < kN / 2; ++i) {
    int32_t r0 = 0, r1 = 0;
    for (int j = 0; j < k; ++j) {
      const int32_t a0 = a[j]->c[2 * i], a1 = a[j]->c[2 * i + 1];
      const int32_t b0 = b[j].c[2 * i], b1 = b[j].c[2 * i + 1];
      r0 += a0 * b0 + a1 * bc[j].c[2 * i + 1];
      r1 += a0 * b1 + a1 * b0;
    }
    r.c[2 * i] = montgomery_reduce(r0);
    r.c[2 * i + 1] = montgomery_reduce(r1);
  }
}

void reduce(Poly& p) {
  for (int i = 0; i < kN; ++i) p.c[i] = barrett_reduce(p.c[i]);
}

void tomont(Poly& p) {
  for (int i = 0; i < kN; ++i) p.c[i] = montgomery_reduce(static_cast<int32_t>(p.c[i]) * kToMont);
}

// ---------------------------------------------------------------------------------------
// Byte forms

// Compress_d(x) = round(2^d·x / q) mod 2^d for x in [0, q): floor((2^d·x + 1664) / q) by a
// multiplication (never a division instruction, whatever the optimisation level).
template <int D>
inline uint16_t compress_one(uint16_t x) {
  constexpr uint64_t kMagic = ((1ULL << 40) + kQ - 1) / kQ;
  const uint64_t n = (static_cast<uint64_t>(x) << D) + 1664;
  return static_cast<uint16_t>(((n * kMagic) >> 40) & ((1u << D) - 1));
}

// Decompress_d(y) = round(q·y / 2^d).
template <int D>
inline int16_t decompress_one(uint16_t y) {
  return static_cast<int16_t>((static_cast<uint32_t>(y) * kQ + (1u << (D - 1))) >> D);
}

// Packs D-bit values, little-endian bit order: eight values fill exactly D bytes, so each
// group of eight is packed on its own; with the bit positions fixed per group the compiler
// unrolls the packing completely.
template <int D, typename Value>
inline void pack(uint8_t* out, const Poly& p, Value value) {
  for (int g = 0; g < kN / 8; ++g) {
    uint64_t acc = 0;
    int bits = 0;
    uint8_t* o = out + g * D;
    for (int i = 0; i < 8; ++i) {
      acc |= static_cast<uint64_t>(value(p.c[8 * g + i])) << bits;
      bits += D;
      while (bits >= 8) {
        *o++ = static_cast<uint8_t>(acc);
        acc >>= 8;
        bits -= 8;
      }
    }
  }
}

template <int D, typename Value>
inline void unpack(Poly& p, const uint8_t* in, Value value) {
  for (int g = 0; g < kN / 8; ++g) {
    uint64_t acc = 0;
    int bits = 0;
    const uint8_t* i8 = in + g * D;
    for (int i = 0; i < 8; ++i) {
      while (bits < D) {
        acc |= static_cast<uint64_t>(*i8++) << bits;
        bits += 8;
      }
      p.c[8 * g + i] = value(static_cast<uint16_t>(acc & ((1u << D) - 1)));
      acc >>= D;
      bits -= D;
    }
  }
}

template <int D>
void compress(uint8_t* out, const Poly& p) {
  pack<D>(out, p, [](int16_t c) { return compress_one<D>(to_unsigned(c)); });
}

template <int D>
void decompress(Poly& p, const uint8_t* in) {
  unpack<D>(p, in, [](uint16_t y) { return decompress_one<D>(y); });
}

void tobytes(uint8_t out[kPolyBytes], const Poly& p) {
  pack<12>(out, p, [](int16_t c) { return to_unsigned(c); });
}

void frombytes(Poly& p, const uint8_t in[kPolyBytes]) {
  unpack<12>(p, in, [](uint16_t y) { return static_cast<int16_t>(y); });
}

// ---------------------------------------------------------------------------------------
// Sampling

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

// Each coefficient is the difference of the bit counts of two 2-bit fields.
void cbd_eta2(Poly& p, const uint8_t buf[2 * kN / 4]) {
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
}

// The build in use; a ScopedMlKemKernels swaps it.
std::atomic<const MlKemKernels*>& active() {
  static std::atomic<const MlKemKernels*> kernels = [] {
    const MlKemKernels* best = &kMlKemPortableKernels;
    for (MlKemBuild build : kMlKemBuilds) {
      if (const MlKemKernels* k = ml_kem_build(build)) best = k;
    }
    return best;
  }();
  return kernels;
}

}  // namespace

const MlKemKernels kMlKemPortableKernels = {
    "portable",
    ntt,
    invntt_tomont,
    mulcache,
    basemul_acc,
    reduce,
    tomont,
    {compress<1>, compress<4>, compress<5>, compress<10>, compress<11>},
    {decompress<1>, decompress<4>, decompress<5>, decompress<10>, decompress<11>},
    tobytes,
    frombytes,
    rej_uniform,
    cbd_eta2,
};

const MlKemKernels* ml_kem_build(MlKemBuild build) {
  switch (build) {
    case MlKemBuild::kPortable:
      return &kMlKemPortableKernels;
    case MlKemBuild::kAvx2:
      return ml_kem_avx2_kernels();
    case MlKemBuild::kAvx512:
      return ml_kem_avx512_kernels();
  }
  return nullptr;
}

const MlKemKernels& ml_kem_kernels() { return *active().load(std::memory_order_relaxed); }

ScopedMlKemKernels::ScopedMlKemKernels(const MlKemKernels& kernels)
    : previous_(active().exchange(&kernels)) {}

ScopedMlKemKernels::~ScopedMlKemKernels() { active().store(previous_); }

}  // namespace vova::pq::ml_kem_internal
