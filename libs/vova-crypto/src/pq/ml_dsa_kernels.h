// The transform and product kernels of ML-DSA in two builds, portable C++ and AVX2, chosen
// once at run time. Both compute exactly the same integers, so the choice never changes a
// signature; the tests compare the two builds directly.
#pragma once

#include "pq/ml_dsa_poly.h"

namespace vova::pq {

struct MlDsaKernels {
  void (*ntt)(Poly& p);
  void (*inv_ntt_to_mont)(Poly& p);
  void (*pointwise_accumulate)(const Poly* a, const Poly* b, int n, Poly& out, const Poly* sub,
                               const Poly* sub_by);
  void (*pointwise_multiply)(const Poly& a, const Poly& b, Poly& out);
};

extern const MlDsaKernels kMlDsaPortableKernels;

// The AVX2 build, or null when the compiler cannot target it or the processor lacks it.
const MlDsaKernels* ml_dsa_avx2_kernels();

}  // namespace vova::pq
