#include "keccak4x.h"

#include <array>

#include "vova/crypto/keccak.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vova {
namespace {

// The iota constants, from the LFSR x^8 + x^6 + x^5 + x^4 + 1: bit 2^j - 1 of constant i
// is output 7i + j of the register.
constexpr std::array<uint64_t, 24> make_round_constants() {
  std::array<uint64_t, 24> constants{};
  uint8_t lfsr = 1;
  for (int i = 0; i < 24; ++i) {
    for (int j = 0; j < 7; ++j) {
      if (lfsr & 1) constants[i] ^= uint64_t{1} << ((1 << j) - 1);
      lfsr = static_cast<uint8_t>((lfsr & 0x80) ? (lfsr << 1) ^ 0x71 : lfsr << 1);
    }
  }
  return constants;
}

constexpr std::array<uint64_t, 24> kRoundConstants = make_round_constants();
static_assert(kRoundConstants[0] == 1 && kRoundConstants[23] == 0x8000000080008008ULL);

using Permutation = void (*)(KeccakLanesX4);

Permutation choose_permutation() {
  return keccak_x4_avx2_available() ? keccak_f1600_x4_avx2 : keccak_f1600_x4_portable;
}

}  // namespace

void keccak_f1600_x4(KeccakLanesX4 lanes) {
  static const Permutation permutation = choose_permutation();
  permutation(lanes);
}

void keccak_f1600_x4_portable(KeccakLanesX4 lanes) {
  for (int w = 0; w < 4; ++w) {
    uint64_t state[25];
    for (int i = 0; i < 25; ++i) state[i] = lanes[i][w];
    keccak_f1600(state);
    for (int i = 0; i < 25; ++i) lanes[i][w] = state[i];
  }
}

#if defined(__x86_64__)

bool keccak_x4_avx2_available() { return __builtin_cpu_supports("avx2"); }

// Each function carries its own target attribute, so that the rest of the library is
// still built for the baseline processor.
namespace {

template <int n>
[[gnu::target("avx2")]] inline __m256i rotl(__m256i v) {
  return _mm256_or_si256(_mm256_slli_epi64(v, n), _mm256_srli_epi64(v, 64 - n));
}

[[gnu::target("avx2")]] inline __m256i xor5(__m256i a, __m256i b, __m256i c, __m256i d,
                                            __m256i e) {
  return _mm256_xor_si256(_mm256_xor_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(c, d)), e);
}

[[gnu::target("avx2")]] inline __m256i load(const KeccakLanesX4 lanes, int i) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes[i]));
}

[[gnu::target("avx2")]] inline void store(KeccakLanesX4 lanes, int i, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes[i]), v);
}

}  // namespace

[[gnu::target("avx2")]] void keccak_f1600_x4_avx2(KeccakLanesX4 lanes) {
  // The same round as the scalar permutation, lane for lane, in vector registers.
  __m256i a0 = load(lanes, 0), a1 = load(lanes, 1), a2 = load(lanes, 2), a3 = load(lanes, 3);
  __m256i a4 = load(lanes, 4), a5 = load(lanes, 5), a6 = load(lanes, 6), a7 = load(lanes, 7);
  __m256i a8 = load(lanes, 8), a9 = load(lanes, 9), a10 = load(lanes, 10);
  __m256i a11 = load(lanes, 11), a12 = load(lanes, 12), a13 = load(lanes, 13);
  __m256i a14 = load(lanes, 14), a15 = load(lanes, 15), a16 = load(lanes, 16);
  __m256i a17 = load(lanes, 17), a18 = load(lanes, 18), a19 = load(lanes, 19);
  __m256i a20 = load(lanes, 20), a21 = load(lanes, 21), a22 = load(lanes, 22);
  __m256i a23 = load(lanes, 23), a24 = load(lanes, 24);
  for (int round = 0; round < 24; ++round) {
    const __m256i c0 = xor5(a0, a5, a10, a15, a20);
    const __m256i c1 = xor5(a1, a6, a11, a16, a21);
    const __m256i c2 = xor5(a2, a7, a12, a17, a22);
    const __m256i c3 = xor5(a3, a8, a13, a18, a23);
    const __m256i c4 = xor5(a4, a9, a14, a19, a24);
    const __m256i d0 = _mm256_xor_si256(c4, rotl<1>(c1));
    const __m256i d1 = _mm256_xor_si256(c0, rotl<1>(c2));
    const __m256i d2 = _mm256_xor_si256(c1, rotl<1>(c3));
    const __m256i d3 = _mm256_xor_si256(c2, rotl<1>(c4));
    const __m256i d4 = _mm256_xor_si256(c3, rotl<1>(c0));
    const __m256i b0 = _mm256_xor_si256(a0, d0);
    const __m256i b10 = rotl<1>(_mm256_xor_si256(a1, d1));
    const __m256i b20 = rotl<62>(_mm256_xor_si256(a2, d2));
    const __m256i b5 = rotl<28>(_mm256_xor_si256(a3, d3));
    const __m256i b15 = rotl<27>(_mm256_xor_si256(a4, d4));
    const __m256i b16 = rotl<36>(_mm256_xor_si256(a5, d0));
    const __m256i b1 = rotl<44>(_mm256_xor_si256(a6, d1));
    const __m256i b11 = rotl<6>(_mm256_xor_si256(a7, d2));
    const __m256i b21 = rotl<55>(_mm256_xor_si256(a8, d3));
    const __m256i b6 = rotl<20>(_mm256_xor_si256(a9, d4));
    const __m256i b7 = rotl<3>(_mm256_xor_si256(a10, d0));
    const __m256i b17 = rotl<10>(_mm256_xor_si256(a11, d1));
    const __m256i b2 = rotl<43>(_mm256_xor_si256(a12, d2));
    const __m256i b12 = rotl<25>(_mm256_xor_si256(a13, d3));
    const __m256i b22 = rotl<39>(_mm256_xor_si256(a14, d4));
    const __m256i b23 = rotl<41>(_mm256_xor_si256(a15, d0));
    const __m256i b8 = rotl<45>(_mm256_xor_si256(a16, d1));
    const __m256i b18 = rotl<15>(_mm256_xor_si256(a17, d2));
    const __m256i b3 = rotl<21>(_mm256_xor_si256(a18, d3));
    const __m256i b13 = rotl<8>(_mm256_xor_si256(a19, d4));
    const __m256i b14 = rotl<18>(_mm256_xor_si256(a20, d0));
    const __m256i b24 = rotl<2>(_mm256_xor_si256(a21, d1));
    const __m256i b9 = rotl<61>(_mm256_xor_si256(a22, d2));
    const __m256i b19 = rotl<56>(_mm256_xor_si256(a23, d3));
    const __m256i b4 = rotl<14>(_mm256_xor_si256(a24, d4));
    a0 = _mm256_xor_si256(b0, _mm256_andnot_si256(b1, b2));
    a1 = _mm256_xor_si256(b1, _mm256_andnot_si256(b2, b3));
    a2 = _mm256_xor_si256(b2, _mm256_andnot_si256(b3, b4));
    a3 = _mm256_xor_si256(b3, _mm256_andnot_si256(b4, b0));
    a4 = _mm256_xor_si256(b4, _mm256_andnot_si256(b0, b1));
    a5 = _mm256_xor_si256(b5, _mm256_andnot_si256(b6, b7));
    a6 = _mm256_xor_si256(b6, _mm256_andnot_si256(b7, b8));
    a7 = _mm256_xor_si256(b7, _mm256_andnot_si256(b8, b9));
    a8 = _mm256_xor_si256(b8, _mm256_andnot_si256(b9, b5));
    a9 = _mm256_xor_si256(b9, _mm256_andnot_si256(b5, b6));
    a10 = _mm256_xor_si256(b10, _mm256_andnot_si256(b11, b12));
    a11 = _mm256_xor_si256(b11, _mm256_andnot_si256(b12, b13));
    a12 = _mm256_xor_si256(b12, _mm256_andnot_si256(b13, b14));
    a13 = _mm256_xor_si256(b13, _mm256_andnot_si256(b14, b10));
    a14 = _mm256_xor_si256(b14, _mm256_andnot_si256(b10, b11));
    a15 = _mm256_xor_si256(b15, _mm256_andnot_si256(b16, b17));
    a16 = _mm256_xor_si256(b16, _mm256_andnot_si256(b17, b18));
    a17 = _mm256_xor_si256(b17, _mm256_andnot_si256(b18, b19));
    a18 = _mm256_xor_si256(b18, _mm256_andnot_si256(b19, b15));
    a19 = _mm256_xor_si256(b19, _mm256_andnot_si256(b15, b16));
    a20 = _mm256_xor_si256(b20, _mm256_andnot_si256(b21, b22));
    a21 = _mm256_xor_si256(b21, _mm256_andnot_si256(b22, b23));
    a22 = _mm256_xor_si256(b22, _mm256_andnot_si256(b23, b24));
    a23 = _mm256_xor_si256(b23, _mm256_andnot_si256(b24, b20));
    a24 = _mm256_xor_si256(b24, _mm256_andnot_si256(b20, b21));
    a0 = _mm256_xor_si256(a0, _mm256_set1_epi64x(static_cast<long long>(kRoundConstants[round])));
  }
  store(lanes, 0, a0); store(lanes, 1, a1); store(lanes, 2, a2); store(lanes, 3, a3);
  store(lanes, 4, a4); store(lanes, 5, a5); store(lanes, 6, a6); store(lanes, 7, a7);
  store(lanes, 8, a8); store(lanes, 9, a9); store(lanes, 10, a10); store(lanes, 11, a11);
  store(lanes, 12, a12); store(lanes, 13, a13); store(lanes, 14, a14); store(lanes, 15, a15);
  store(lanes, 16, a16); store(lanes, 17, a17); store(lanes, 18, a18); store(lanes, 19, a19);
  store(lanes, 20, a20); store(lanes, 21, a21); store(lanes, 22, a22); store(lanes, 23, a23);
  store(lanes, 24, a24);
}

#else

bool keccak_x4_avx2_available() { return false; }

void keccak_f1600_x4_avx2(KeccakLanesX4 lanes) { keccak_f1600_x4_portable(lanes); }

#endif

}  // namespace vova
