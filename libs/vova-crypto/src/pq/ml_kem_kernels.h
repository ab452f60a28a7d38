// The polynomial kernels of ML-KEM in several builds, portable C++ and vector ones, chosen
// once at run time. Every build computes exactly the same integers from the same inputs, so
// the choice never changes a key or a ciphertext; the tests compare the builds directly and
// run the vector files on each.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pq/ml_kem_poly.h"

namespace vova::pq::ml_kem_internal {

inline constexpr int16_t kQInv = -3327;  // q^-1 mod 2^16, signed
// round(2^26 / q): Barrett reduction's multiplier.
inline constexpr int16_t kBarrettV = ((1 << 26) + kQ / 2) / kQ;
// 2^32 / 128 mod q: the inverse transform's final scale (1/128, into the Montgomery domain).
inline constexpr int16_t kInverseScale = 1441;
// 2^32 mod q: multiplying by it with a Montgomery reduction multiplies by 2^16.
inline constexpr int16_t kToMont = static_cast<int16_t>((1ULL << 32) % kQ);

// ζ^BitRev7(i)·2^16 mod q, centred, for ζ = 17.
constexpr std::array<int16_t, 128> make_ml_kem_zetas() {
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
inline constexpr std::array<int16_t, 128> kZetas = make_ml_kem_zetas();

// The bit widths that the byte forms use: Compress_d for the ciphertext (1 for the message),
// and 12 for ByteEncode12 of keys, which packs without compressing.
inline constexpr int kPackWidths[] = {1, 4, 5, 10, 11, 12};
constexpr int pack_width_index(int d) {
  for (int i = 0; i < static_cast<int>(std::size(kPackWidths)); ++i) {
    if (kPackWidths[i] == d) return i;
  }
  return -1;
}
inline constexpr int kCompressWidthCount = 5;  // all but 12

struct MlKemKernels {
  const char* name;
  void (*ntt)(Poly& p);
  void (*invntt_tomont)(Poly& p);
  void (*mulcache)(PolyCache& cache, const Poly& b);
  void (*basemul_acc)(Poly& r, const Poly* const* a, const Poly* b, const PolyCache* bc, int k);
  void (*reduce)(Poly& p);
  void (*tomont)(Poly& p);
  // Indexed by pack_width_index(d) for d = 1, 4, 5, 10, 11.
  void (*compress[kCompressWidthCount])(uint8_t* out, const Poly& p);
  void (*decompress[kCompressWidthCount])(Poly& p, const uint8_t* in);
  void (*tobytes)(uint8_t out[kPolyBytes], const Poly& p);
  void (*frombytes)(Poly& p, const uint8_t in[kPolyBytes]);
  // 12-bit candidates below q from buf, in order, at most len; returns how many.
  int (*rej_uniform)(int16_t* r, int len, const uint8_t* buf, size_t buflen);
  // SamplePolyCBD_2 of 128 bytes.
  void (*cbd_eta2)(Poly& p, const uint8_t buf[2 * kN / 4]);
};

extern const MlKemKernels kMlKemPortableKernels;

// The AVX2 build, and the same code compiled for AVX-512 (EVEX encodings, more registers);
// null when the compiler cannot target it or the processor lacks it.
const MlKemKernels* ml_kem_avx2_kernels();
const MlKemKernels* ml_kem_avx512_kernels();

enum class MlKemBuild { kPortable, kAvx2, kAvx512 };
inline constexpr MlKemBuild kMlKemBuilds[] = {MlKemBuild::kPortable, MlKemBuild::kAvx2,
                                              MlKemBuild::kAvx512};
// The build's kernels, or null when this compiler or processor lacks it.
const MlKemKernels* ml_kem_build(MlKemBuild build);

// The kernels in use: the fastest build, unless a ScopedMlKemKernels pins another.
const MlKemKernels& ml_kem_kernels();

// Pins a build for the life of the object (tests and benchmarks; not thread-safe against
// concurrent ML-KEM calls).
class ScopedMlKemKernels {
 public:
  explicit ScopedMlKemKernels(const MlKemKernels& kernels);
  ~ScopedMlKemKernels();
  ScopedMlKemKernels(const ScopedMlKemKernels&) = delete;
  ScopedMlKemKernels& operator=(const ScopedMlKemKernels&) = delete;

 private:
  const MlKemKernels* previous_;
};

}  // namespace vova::pq::ml_kem_internal
