#include "pq/frodo_shake128_x4.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace vova::pq::frodo {
namespace {

// One 64-bit lane of each of the four states. With AVX2 this is one register; without it
// the compiler splits every operation into narrower ones.
typedef uint64_t Lanes __attribute__((vector_size(32)));

// The round constants come from the degree-8 LFSR that defines them, so no table of magic
// numbers has to be checked by eye.
constexpr bool lfsr_bit(int t) {
  unsigned r = 1;
  for (int i = 0; i < t % 255; ++i) {
    r <<= 1;
    if (r & 0x100) r ^= 0x171;
  }
  return r & 1;
}

constexpr std::array<uint64_t, 24> make_round_constants() {
  std::array<uint64_t, 24> rc{};
  for (int round = 0; round < 24; ++round) {
    for (int j = 0; j < 7; ++j) {
      if (lfsr_bit(j + 7 * round)) rc[round] |= uint64_t{1} << ((1 << j) - 1);
    }
  }
  return rc;
}

constexpr std::array<uint64_t, 24> kRoundConstants = make_round_constants();

// Rotation of lane x + 5y, and where rho-pi moves it: (x, y) -> (y, 2x + 3y).
constexpr int kRotation[25] = {0,  1,  62, 28, 27, 36, 44, 6,  55, 20, 3,  10, 43,
                               25, 39, 41, 45, 15, 21, 8,  18, 2,  61, 56, 14};
constexpr int destination(int i) { return i / 5 + 5 * ((2 * (i % 5) + 3 * (i / 5)) % 5); }

// Lanes travel by reference only: a 32-byte vector passed by value would change the calling
// convention between the portable and the AVX2 build.
template <int n>
[[gnu::always_inline]] inline void rotate(Lanes& out, const Lanes& v) {
  if constexpr (n == 0) {
    out = v;
  } else {
    out = (v << n) | (v >> (64 - n));
  }
}

template <int... i>
[[gnu::always_inline]] inline void rho_pi(const Lanes* a, const Lanes* d, Lanes* b,
                                          std::integer_sequence<int, i...>) {
  (rotate<kRotation[i]>(b[destination(i)], a[i] ^ d[i % 5]), ...);
}

// Keccak-f[1600] on four states; every loop has a fixed count so the compiler unrolls it
// and keeps the indices constant.
[[gnu::always_inline]] inline void permute(Lanes* a) {
  for (int round = 0; round < 24; ++round) {
    Lanes c[5], d[5], b[25];
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x) {
      rotate<1>(d[x], c[(x + 1) % 5]);
      d[x] ^= c[(x + 4) % 5];
    }
    rho_pi(a, d, b, std::make_integer_sequence<int, 25>());
#pragma GCC unroll 25
    for (int i = 0; i < 25; ++i) {
      const int row = i - i % 5;
      a[i] = b[i] ^ (~b[row + (i + 1) % 5] & b[row + (i + 2) % 5]);
    }
    a[0] ^= kRoundConstants[round];
  }
}

void permute_portable(Lanes* a) { permute(a); }

#if defined(__x86_64__) || defined(__i386__)
#define VOVA_FRODO_HAVE_X86_BUILDS 1
[[gnu::target("avx2")]] void permute_avx2(Lanes* a) { permute(a); }
// AVX-512VL adds a lane rotation and three-input logic on the same 256-bit registers.
[[gnu::target("avx512f,avx512vl")]] void permute_avx512(Lanes* a) { permute(a); }
#endif

using Permutation = void (*)(Lanes*);

bool supported(KeccakX4Build build) {
  switch (build) {
    case KeccakX4Build::kPortable:
      return true;
#ifdef VOVA_FRODO_HAVE_X86_BUILDS
    case KeccakX4Build::kAvx2:
      return __builtin_cpu_supports("avx2");
    case KeccakX4Build::kAvx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
#endif
    default:
      return false;
  }
}

Permutation permutation_for(KeccakX4Build build) {
  if (!supported(build)) return permute_portable;
  switch (build) {
#ifdef VOVA_FRODO_HAVE_X86_BUILDS
    case KeccakX4Build::kAvx2:
      return permute_avx2;
    case KeccakX4Build::kAvx512:
      return permute_avx512;
#endif
    default:
      return permute_portable;
  }
}

Permutation best_permutation() {
  for (KeccakX4Build build : {KeccakX4Build::kAvx512, KeccakX4Build::kAvx2}) {
    if (supported(build)) return permutation_for(build);
  }
  return permute_portable;
}

inline uint64_t load_le64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  return v;
}

inline void store_le64(uint8_t* p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  std::memcpy(p, &v, 8);
}

void run(Permutation permutation, const std::array<const uint8_t*, 4>& inputs,
         size_t input_size, const std::array<uint8_t*, 4>& outputs, size_t blocks) {
  constexpr size_t kRate = Shake128::kRate;
  if (input_size >= kRate) std::abort();
  Lanes a[25] = {};
  for (size_t r = 0; r < 4; ++r) {
    uint8_t block[kRate] = {};
    std::copy_n(inputs[r], input_size, block);
    block[input_size] ^= 0x1f;
    block[kRate - 1] ^= 0x80;
    for (size_t i = 0; i < kRate / 8; ++i) a[i][r] = load_le64(block + 8 * i);
  }
  for (size_t n = 0; n < blocks; ++n) {
    permutation(a);
    for (size_t i = 0; i < kRate / 8; ++i) {
      for (size_t r = 0; r < 4; ++r) store_le64(outputs[r] + n * kRate + 8 * i, a[i][r]);
    }
  }
}

}  // namespace

bool keccak_x4_build_available(KeccakX4Build build) { return supported(build); }

void shake128_x4_with(KeccakX4Build build, const std::array<const uint8_t*, 4>& inputs,
                      size_t input_size, const std::array<uint8_t*, 4>& outputs, size_t blocks) {
  run(permutation_for(build), inputs, input_size, outputs, blocks);
}

void shake128_x4(const std::array<const uint8_t*, 4>& inputs, size_t input_size,
                 const std::array<uint8_t*, 4>& outputs, size_t blocks) {
  run(best_permutation(), inputs, input_size, outputs, blocks);
}

}  // namespace vova::pq::frodo
