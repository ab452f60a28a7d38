#include "keccak4x.h"

#include <array>
#include <cstring>
#include <utility>

namespace vova {
namespace {

// One 64-bit lane of each of the four states. With AVX2 this is one register; without it
// the compiler splits every operation into narrower ones.
typedef uint64_t Lanes __attribute__((vector_size(32)));
static_assert(sizeof(Lanes[25]) == sizeof(KeccakLanesX4));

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
static_assert(kRoundConstants[0] == 1 && kRoundConstants[23] == 0x8000000080008008ULL);

// Rotation of lane x + 5y, and where rho-pi moves it: (x, y) -> (y, 2x + 3y).
constexpr int kRotation[25] = {0,  1,  62, 28, 27, 36, 44, 6,  55, 20, 3,  10, 43,
                               25, 39, 41, 45, 15, 21, 8,  18, 2,  61, 56, 14};
constexpr int destination(int i) { return i / 5 + 5 * ((2 * (i % 5) + 3 * (i / 5)) % 5); }

// Lanes travel by reference only: a 32-byte vector passed by value would change the calling
// convention between the portable and the vector builds.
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

// Every loop has a fixed count so the compiler unrolls it and keeps the indices constant.
// The lanes are copied into locals, one vector at a time (a block copy compiles to a slow
// string move), so that they can stay in registers for all 24 rounds.
[[gnu::always_inline]] inline void permute(KeccakLanesX4 lanes) {
  Lanes a[25];
#pragma GCC unroll 25
  for (int i = 0; i < 25; ++i) std::memcpy(&a[i], lanes[i], sizeof(a[i]));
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
#pragma GCC unroll 25
  for (int i = 0; i < 25; ++i) std::memcpy(lanes[i], &a[i], sizeof(a[i]));
}

void permute_portable(KeccakLanesX4 lanes) { permute(lanes); }

#if defined(__x86_64__) || defined(__i386__)
#define VOVA_KECCAK_X4_HAVE_X86_BUILDS 1
[[gnu::target("avx2")]] void permute_avx2(KeccakLanesX4 lanes) { permute(lanes); }
[[gnu::target("avx512f,avx512vl")]] void permute_avx512(KeccakLanesX4 lanes) { permute(lanes); }
#endif

using Permutation = void (*)(KeccakLanesX4);

Permutation permutation_for(KeccakX4Build build) {
  if (!keccak_x4_build_available(build)) return permute_portable;
  switch (build) {
#ifdef VOVA_KECCAK_X4_HAVE_X86_BUILDS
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
    if (keccak_x4_build_available(build)) return permutation_for(build);
  }
  return permute_portable;
}

}  // namespace

bool keccak_x4_build_available(KeccakX4Build build) {
  switch (build) {
    case KeccakX4Build::kPortable:
      return true;
#ifdef VOVA_KECCAK_X4_HAVE_X86_BUILDS
    case KeccakX4Build::kAvx2:
      return __builtin_cpu_supports("avx2");
    case KeccakX4Build::kAvx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
#endif
    default:
      return false;
  }
}

void keccak_f1600_x4_with(KeccakX4Build build, KeccakLanesX4 lanes) {
  permutation_for(build)(lanes);
}

void keccak_f1600_x4(KeccakLanesX4 lanes) {
  static const Permutation permutation = best_permutation();
  permutation(lanes);
}

}  // namespace vova
