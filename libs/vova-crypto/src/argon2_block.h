// The 1 KiB memory block of Argon2 and its compression function G, in a portable build and
// an AVX2 build chosen at run time.
#pragma once

#include <cstdint>

namespace vova::detail {

struct alignas(64) Argon2Block {
  uint64_t v[128];
};

enum class Argon2Build { kPortable, kAvx2 };

bool argon2_build_available(Argon2Build build);

// The best build this processor runs.
Argon2Build argon2_best_build();

// next = G(prev, ref), or next ^= G(prev, ref) when `with_xor` (passes after the first).
using Argon2Compress = void (*)(const Argon2Block& prev, const Argon2Block& ref,
                                Argon2Block& next, bool with_xor);

Argon2Compress argon2_compress_for(Argon2Build build);

void argon2_compress_portable(const Argon2Block& prev, const Argon2Block& ref,
                              Argon2Block& next, bool with_xor);
#if defined(__x86_64__)
void argon2_compress_avx2(const Argon2Block& prev, const Argon2Block& ref, Argon2Block& next,
                          bool with_xor);
#endif

}  // namespace vova::detail
