#include "pq/ml_dsa_poly.h"

#include "pq/ml_dsa_kernels.h"
#include "pq/ml_dsa_zetas.h"

namespace vova::pq {
namespace {

void ntt_portable(Poly& p) {
  int32_t* a = p.c;
  int k = 0;
  for (int len = 128; len > 0; len >>= 1) {
    for (int start = 0; start < kMlDsaN; start += 2 * len) {
      const int64_t zeta = kMlDsaZetas[++k];
      for (int j = start; j < start + len; ++j) {
        const int32_t t = montgomery_reduce(zeta * a[j + len]);
        a[j + len] = a[j] - t;
        a[j] = a[j] + t;
      }
    }
  }
}

void inv_ntt_portable(Poly& p) {
  int32_t* a = p.c;
  int k = kMlDsaN;
  for (int len = 1; len < kMlDsaN; len <<= 1) {
    for (int start = 0; start < kMlDsaN; start += 2 * len) {
      const int64_t zeta = -kMlDsaZetas[--k];
      for (int j = start; j < start + len; ++j) {
        const int32_t t = a[j];
        a[j] = t + a[j + len];
        a[j + len] = montgomery_reduce(zeta * (t - a[j + len]));
      }
    }
  }
  for (int j = 0; j < kMlDsaN; ++j) a[j] = montgomery_reduce(int64_t{kMlDsaInverseScale} * a[j]);
}

void pointwise_accumulate_portable(const Poly* a, const Poly* b, int n, Poly& out,
                                   const Poly* sub, const Poly* sub_by) {
  for (int i = 0; i < kMlDsaN; ++i) {
    int64_t sum = 0;
    for (int j = 0; j < n; ++j) sum += int64_t{a[j].c[i]} * b[j].c[i];
    if (sub) sum -= int64_t{sub->c[i]} * sub_by->c[i];
    out.c[i] = montgomery_reduce(sum);
  }
}

void pointwise_multiply_portable(const Poly& a, const Poly& b, Poly& out) {
  for (int i = 0; i < kMlDsaN; ++i) out.c[i] = montgomery_reduce(int64_t{a.c[i]} * b.c[i]);
}

}  // namespace

const MlDsaKernels kMlDsaPortableKernels = {ntt_portable, inv_ntt_portable,
                                            pointwise_accumulate_portable,
                                            pointwise_multiply_portable};

namespace {

const MlDsaKernels& active_kernels() {
  static const MlDsaKernels& chosen =
      ml_dsa_avx2_kernels() ? *ml_dsa_avx2_kernels() : kMlDsaPortableKernels;
  return chosen;
}

}  // namespace

void ntt(Poly& p) { active_kernels().ntt(p); }
void inv_ntt_to_mont(Poly& p) { active_kernels().inv_ntt_to_mont(p); }
void pointwise_accumulate(const Poly* a, const Poly* b, int n, Poly& out, const Poly* sub,
                          const Poly* sub_by) {
  active_kernels().pointwise_accumulate(a, b, n, out, sub, sub_by);
}
void pointwise_multiply(const Poly& a, const Poly& b, Poly& out) {
  active_kernels().pointwise_multiply(a, b, out);
}

bool norm_reaches(const Poly& p, int32_t bound) {
  int32_t reached = 0;
  for (int i = 0; i < kMlDsaN; ++i) {
    const int32_t c = p.c[i];
    const int32_t magnitude = c - ((c >> 31) & (2 * c));
    reached |= (bound - 1 - magnitude) >> 31;  // all ones when magnitude >= bound
  }
  return reached != 0;
}

}  // namespace vova::pq
