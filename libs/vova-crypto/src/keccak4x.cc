#include "keccak4x.h"

#include <cstring>

#include "keccak_round.h"

namespace vova {
namespace {

// One 64-bit lane of each of the four states. With AVX2 this is one register; without it
// the compiler splits every operation into narrower ones.
typedef uint64_t Lanes __attribute__((vector_size(32)));
static_assert(sizeof(Lanes[25]) == sizeof(KeccakLanesX4));

// The lanes are copied into locals, one vector at a time (a block copy compiles to a slow
// string move), so that they can stay in registers for all 24 rounds.
[[gnu::always_inline]] inline void permute(KeccakLanesX4 lanes) {
  Lanes s[25], e[25];
#pragma GCC unroll 25
  for (int i = 0; i < 25; ++i) std::memcpy(&s[i], lanes[i], sizeof(s[i]));
  keccak_rounds::permute(s, e);
#pragma GCC unroll 25
  for (int i = 0; i < 25; ++i) std::memcpy(lanes[i], &s[i], sizeof(s[i]));
  // Plain stores and an empty asm that reads them clear the locals without letting them
  // escape, which would keep them in memory for all rounds.
  for (int i = 0; i < 25; ++i) s[i] = e[i] = Lanes{};
  __asm__ __volatile__("" : : "m"(s), "m"(e));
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
