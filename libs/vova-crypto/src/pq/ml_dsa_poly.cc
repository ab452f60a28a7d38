/*
 * Supplies the portable kernels for ML-DSA polynomial arithmetic and the table that routes each
 * operation to one kernel build. The table in use is a process-wide atomic pointer, set on first
 * use to the last build in kMlDsaBuilds that ml_dsa_build reports available, or to the portable
 * one if none is. ScopedMlDsaKernels swaps that pointer and puts the previous one back when it is
 * destroyed. The free functions at the end read the pointer on every call, so a swap takes effect
 * at the next call.
 */
#include "pq/ml_dsa_poly.h"

#include <atomic>

#include "pq/ml_dsa_kernels.h"
#include "pq/ml_dsa_zetas.h"

namespace vova::pq {
namespace {

// Forward transform by Cooley-Tukey butterflies: len halves from 128 to 1 over eight layers, and k
// steps through zetas 1 to 255, one per block, so the first layer uses one zeta and the last uses
// 128.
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

// Inverse transform by Gentleman-Sande butterflies over the same layers in reverse. k starts at
// 256, so --k reads zetas 255 down to 1, negated, in the opposite order to the forward pass.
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
  // The scaling is applied once after all eight layers, not per layer, as one Montgomery product
  // per coefficient with kMlDsaInverseScale.
  for (int j = 0; j < kMlDsaN; ++j) a[j] = montgomery_reduce(int64_t{kMlDsaInverseScale} * a[j]);
}

// Each coefficient's n products are summed exactly in 64 bits and reduced only once. When sub is
// non-null, sub_by must be non-null too, because it is dereferenced without a check.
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

// t is both input and output. t + s2 is brought into [0, q) as power2round requires, then its low
// part overwrites t and its high part goes to t1.
void power2round_portable(Poly& t, const Poly& s2, Poly& t1) {
  for (int n = 0; n < kMlDsaN; ++n) power2round(caddq(reduce32(t.c[n] + s2.c[n])), t1.c[n], t.c[n]);
}

// w is not only read: each coefficient is left normalised to [0, q) in place.
void high_bits_portable(Poly& w, Poly& w1) {
  for (int n = 0; n < kMlDsaN; ++n) {
    w.c[n] = caddq(w.c[n]);
    w1.c[n] = high_bits(w.c[n]);
  }
}

// r is replaced by w - r in [0, q), and low receives that value's low part. The high part is
// discarded.
void subtract_low_bits_portable(const Poly& w, Poly& r, Poly& low) {
  for (int n = 0; n < kMlDsaN; ++n) {
    int32_t high;
    r.c[n] = caddq(reduce32(w.c[n] - r.c[n]));
    decompose(r.c[n], high, low.c[n]);
  }
}

void add_reduce_portable(Poly& a, const Poly& b) {
  for (int n = 0; n < kMlDsaN; ++n) a.c[n] = reduce32(a.c[n] + b.c[n]);
}

void reduce_portable(Poly& a) {
  for (int32_t& c : a.c) c = reduce32(c);
}

// A hint is 1 where adding ct0 moves r's coefficient into another band of high bits. r must
// already be in [0, q) for its own high_bits call. The return is the number of set hints, so three
// changed bands give 3.
int make_hints_portable(const Poly& r, const Poly& ct0, uint8_t hints[kMlDsaN]) {
  int count = 0;
  for (int n = 0; n < kMlDsaN; ++n) {
    const int32_t moved = caddq(reduce32(r.c[n] + ct0.c[n]));
    hints[n] = high_bits(moved) != high_bits(r.c[n]);
    count += hints[n];
  }
  return count;
}

// caddq brings w from (-q, q) into [0, q) before use_hint decomposes it.
void use_hints_portable(Poly& w, const uint8_t hints[kMlDsaN]) {
  for (int n = 0; n < kMlDsaN; ++n) w.c[n] = use_hint(caddq(w.c[n]), hints[n] != 0);
}

// Branch-free over the coefficients: p may be secret, only the answer is revealed.
bool norm_reaches_portable(const Poly& p, int32_t bound) {
  int32_t reached = 0;
  for (int i = 0; i < kMlDsaN; ++i) {
    const int32_t c = p.c[i];
    const int32_t magnitude = c - ((c >> 31) & (2 * c));
    reached |= (bound - 1 - magnitude) >> 31;  // all ones when magnitude >= bound
  }
  return reached != 0;
}

// The build in use; a ScopedMlDsaKernels swaps it.
std::atomic<const MlDsaKernels*>& active() {
  // Initialised once, on the first call, and thread-safe as a function-local static. Each
  // available build overwrites best, so the order of kMlDsaBuilds decides which one is preferred.
  static std::atomic<const MlDsaKernels*> kernels = [] {
    const MlDsaKernels* best = &kMlDsaPortableKernels;
    for (MlDsaBuild build : kMlDsaBuilds) {
      if (const MlDsaKernels* k = ml_dsa_build(build)) best = k;
    }
    return best;
  }();
  return kernels;
}

}  // namespace

// Positional aggregate initialisation: the entries must stay in the order of MlDsaKernels'
// members.
const MlDsaKernels kMlDsaPortableKernels = {
    "portable",
    ntt_portable,
    inv_ntt_portable,
    pointwise_accumulate_portable,
    pointwise_multiply_portable,
    take_uniform_portable,
    take_bounded_portable,
    power2round_portable,
    high_bits_portable,
    subtract_low_bits_portable,
    add_reduce_portable,
    reduce_portable,
    make_hints_portable,
    use_hints_portable,
    norm_reaches_portable,
    pack_t1_portable,
    unpack_t1_portable,
    pack_z_portable,
    unpack_z_portable,
    pack_w1_portable,
};

const MlDsaKernels* ml_dsa_build(MlDsaBuild build) {
  switch (build) {
    case MlDsaBuild::kPortable:
      return &kMlDsaPortableKernels;
    case MlDsaBuild::kAvx2:
      return ml_dsa_avx2_kernels();
    case MlDsaBuild::kAvx512:
      return ml_dsa_avx512_kernels();
  }
  // Reached only for a value outside the listed enumerators. The tests treat nullptr as a build
  // the processor lacks.
  return nullptr;
}

const MlDsaKernels& ml_dsa_kernels() { return *active().load(std::memory_order_relaxed); }

// exchange returns the table being replaced. Nested scopes must end in reverse order, so that each
// destructor restores the table that was active before it.
ScopedMlDsaKernels::ScopedMlDsaKernels(const MlDsaKernels& kernels)
    : previous_(active().exchange(&kernels)) {}

ScopedMlDsaKernels::~ScopedMlDsaKernels() { active().store(previous_); }

// Each wrapper reads the active table at call time.
void ntt(Poly& p) { ml_dsa_kernels().ntt(p); }
void inv_ntt_to_mont(Poly& p) { ml_dsa_kernels().inv_ntt_to_mont(p); }
void pointwise_accumulate(const Poly* a, const Poly* b, int n, Poly& out, const Poly* sub,
                          const Poly* sub_by) {
  ml_dsa_kernels().pointwise_accumulate(a, b, n, out, sub, sub_by);
}
void pointwise_multiply(const Poly& a, const Poly& b, Poly& out) {
  ml_dsa_kernels().pointwise_multiply(a, b, out);
}
bool norm_reaches(const Poly& p, int32_t bound) { return ml_dsa_kernels().norm_reaches(p, bound); }

}  // namespace vova::pq
