#include "pq/ml_dsa_poly.h"

namespace vova::pq {
namespace {

constexpr int64_t pow_mod(int64_t base, int64_t exponent) {
  int64_t result = 1;
  base %= kMlDsaQ;
  while (exponent > 0) {
    if (exponent & 1) result = result * base % kMlDsaQ;
    base = base * base % kMlDsaQ;
    exponent >>= 1;
  }
  return result;
}

constexpr int32_t centred(int64_t a) {
  return static_cast<int32_t>(a > kMlDsaQ / 2 ? a - kMlDsaQ : a);
}

constexpr int64_t kMontgomery = pow_mod(2, 32);  // 2^32 mod q

// Powers of the 512th root of unity 1753 in bit-reversed order, in Montgomery form and
// centred, so that a Montgomery product with one is a plain product mod q.
constexpr std::array<int32_t, kMlDsaN> kZetas = [] {
  std::array<int32_t, kMlDsaN> zetas{};
  for (int i = 0; i < kMlDsaN; ++i) {
    int reversed = 0;
    for (int bit = 0; bit < 8; ++bit) reversed |= ((i >> bit) & 1) << (7 - bit);
    zetas[i] = centred(pow_mod(1753, reversed) * kMontgomery % kMlDsaQ);
  }
  return zetas;
}();

// 2^64 / 256 mod q: the inverse transform's scaling by 1/256, plus the factor 2^32 that
// restores Montgomery products and survives the final Montgomery reduction.
constexpr int32_t kInverseScale = static_cast<int32_t>(pow_mod(2, 64 - 8));

static_assert(pow_mod(1753, 256) == kMlDsaQ - 1, "1753 is a primitive 512th root of unity");

}  // namespace

void ntt(Poly& p) {
  int32_t* a = p.c;
  int k = 0;
  for (int len = 128; len > 0; len >>= 1) {
    for (int start = 0; start < kMlDsaN; start += 2 * len) {
      const int64_t zeta = kZetas[++k];
      for (int j = start; j < start + len; ++j) {
        const int32_t t = montgomery_reduce(zeta * a[j + len]);
        a[j + len] = a[j] - t;
        a[j] = a[j] + t;
      }
    }
  }
}

void inv_ntt_to_mont(Poly& p) {
  int32_t* a = p.c;
  int k = kMlDsaN;
  for (int len = 1; len < kMlDsaN; len <<= 1) {
    for (int start = 0; start < kMlDsaN; start += 2 * len) {
      const int64_t zeta = -kZetas[--k];
      for (int j = start; j < start + len; ++j) {
        const int32_t t = a[j];
        a[j] = t + a[j + len];
        a[j + len] = montgomery_reduce(zeta * (t - a[j + len]));
      }
    }
  }
  for (int j = 0; j < kMlDsaN; ++j) a[j] = montgomery_reduce(int64_t{kInverseScale} * a[j]);
}

void pointwise_accumulate(const Poly* a, const Poly* b, int n, Poly& out, const Poly* sub,
                          const Poly* sub_by) {
  // Summing the 64-bit products before one reduction keeps |sum| < 144 q^2 < 2^31 q.
  for (int i = 0; i < kMlDsaN; ++i) {
    int64_t sum = 0;
    for (int j = 0; j < n; ++j) sum += int64_t{a[j].c[i]} * b[j].c[i];
    if (sub) sum -= int64_t{sub->c[i]} * sub_by->c[i];
    out.c[i] = montgomery_reduce(sum);
  }
}

void pointwise_multiply(const Poly& a, const Poly& b, Poly& out) {
  for (int i = 0; i < kMlDsaN; ++i) out.c[i] = montgomery_reduce(int64_t{a.c[i]} * b.c[i]);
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
