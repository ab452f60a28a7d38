// The per-polynomial kernels of ML-DSA in several builds, portable C++ and vector ones,
// chosen once at run time. Every build computes exactly the same integers, so the choice
// never changes a key or a signature; the tests compare the builds directly and run the
// vector files on each.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pq/ml_dsa_poly.h"

namespace vova::pq {

struct MlDsaKernels {
  const char* name;
  void (*ntt)(Poly& p);
  void (*inv_ntt_to_mont)(Poly& p);
  void (*pointwise_accumulate)(const Poly* a, const Poly* b, int n, Poly& out, const Poly* sub,
                               const Poly* sub_by);
  void (*pointwise_multiply)(const Poly& a, const Poly& b, Poly& out);
  // Uniform coefficients mod q from the whole 23-bit triples of bytes[0, size), written after
  // the `count` already in out; returns the new count, at most kMlDsaN. Coefficients past
  // the new count may be overwritten (the vector builds store whole vectors).
  int (*take_uniform)(const uint8_t* bytes, size_t size, int count, Poly& out);
  // Coefficients in [-eta, eta] (eta 2 or 4) from the half-bytes of bytes[0, size), low
  // half first, as take_uniform.
  int (*take_bounded)(int eta, const uint8_t* bytes, size_t size, int count, Poly& out);
  // t + s2 brought into [0, q) and split by Power2Round: t1 out, t0 in place of t.
  void (*power2round)(Poly& t, const Poly& s2, Poly& t1);
  // w brought from (-q, q) into [0, q) in place; w1 = HighBits(w).
  void (*high_bits)(Poly& w, Poly& w1);
  // r = w - r brought into [0, q); low = LowBits(r).
  void (*subtract_low_bits)(const Poly& w, Poly& r, Poly& low);
  // a = reduce32(a + b); a = reduce32(a).
  void (*add_reduce)(Poly& a, const Poly& b);
  void (*reduce)(Poly& a);
  // hints[n] = 1 where adding ct0 to r (in [0, q)) changes HighBits(r), else 0; returns
  // how many are set.
  int (*make_hints)(const Poly& r, const Poly& ct0, uint8_t hints[kMlDsaN]);
  // w brought from (-q, q) into [0, q), then replaced by UseHint(hints, w).
  void (*use_hints)(Poly& w, const uint8_t hints[kMlDsaN]);
  // As norm_reaches in ml_dsa_poly.h.
  bool (*norm_reaches)(const Poly& p, int32_t bound);
  // As the functions of the same names in ml_dsa_pack.h.
  void (*pack_t1)(const Poly& t1, uint8_t* out);
  void (*unpack_t1)(const uint8_t* in, Poly& t1);
  void (*pack_z)(const Poly& z, uint8_t* out);
  void (*unpack_z)(const uint8_t* in, Poly& z);
  void (*pack_w1)(const Poly& w1, uint8_t* out);
};

extern const MlDsaKernels kMlDsaPortableKernels;
// The portable samplers (ml_dsa_sample.cc), which the vector builds finish their input
// with, and the portable byte forms (ml_dsa_pack.cc).
int take_uniform_portable(const uint8_t* bytes, size_t size, int count, Poly& out);
int take_bounded_portable(int eta, const uint8_t* bytes, size_t size, int count, Poly& out);
void pack_t1_portable(const Poly& t1, uint8_t* out);
void unpack_t1_portable(const uint8_t* in, Poly& t1);
void pack_z_portable(const Poly& z, uint8_t* out);
void unpack_z_portable(const uint8_t* in, Poly& z);
void pack_w1_portable(const Poly& w1, uint8_t* out);

// The AVX2 build, and the same code compiled for AVX-512 (EVEX encodings, more registers);
// null when the compiler cannot target it or the processor lacks it.
const MlDsaKernels* ml_dsa_avx2_kernels();
const MlDsaKernels* ml_dsa_avx512_kernels();

enum class MlDsaBuild { kPortable, kAvx2, kAvx512 };
inline constexpr MlDsaBuild kMlDsaBuilds[] = {MlDsaBuild::kPortable, MlDsaBuild::kAvx2,
                                              MlDsaBuild::kAvx512};
// The build's kernels, or null when this compiler or processor lacks it.
const MlDsaKernels* ml_dsa_build(MlDsaBuild build);

// The kernels in use: the fastest build, unless a ScopedMlDsaKernels pins another.
const MlDsaKernels& ml_dsa_kernels();

// Pins a build for the life of the object (tests and benchmarks; not thread-safe against
// concurrent ML-DSA calls).
class ScopedMlDsaKernels {
 public:
  explicit ScopedMlDsaKernels(const MlDsaKernels& kernels);
  ~ScopedMlDsaKernels();
  ScopedMlDsaKernels(const ScopedMlDsaKernels&) = delete;
  ScopedMlDsaKernels& operator=(const ScopedMlDsaKernels&) = delete;

 private:
  const MlDsaKernels* previous_;
};

}  // namespace vova::pq
