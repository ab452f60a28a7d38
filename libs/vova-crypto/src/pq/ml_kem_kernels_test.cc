#include "pq/ml_kem_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace vova::pq::ml_kem_internal {
namespace {

// Random coefficients in [low, high], the widest range each kernel accepts.
Poly random_poly(std::mt19937& rng, int low, int high) {
  std::uniform_int_distribution<int> coefficient(low, high);
  Poly p;
  for (int16_t& c : p.c) c = static_cast<int16_t>(coefficient(rng));
  return p;
}

std::vector<uint8_t> random_bytes(std::mt19937& rng, size_t n) {
  std::vector<uint8_t> b(n);
  for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

bool same(const Poly& a, const Poly& b) { return std::equal(a.c, a.c + kN, b.c); }
bool same(const PolyCache& a, const PolyCache& b) { return std::equal(a.c, a.c + kN, b.c); }

class MlKemKernelBuilds : public ::testing::TestWithParam<MlKemBuild> {
 protected:
  // The build under test, or null when this processor lacks it.
  const MlKemKernels* build() const { return ml_kem_build(GetParam()); }
  const MlKemKernels& portable = kMlKemPortableKernels;
};

// The vector files run on every build through ml_kem_test.cc; this pins each build to the
// portable one integer for integer, over the full input range of every kernel.
TEST_P(MlKemKernelBuilds, EqualPortableIntegers) {
  const MlKemKernels* vec = build();
  if (vec == nullptr) GTEST_SKIP() << "build not available on this processor";
  std::mt19937 rng(20261214);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(std::string(vec->name) + " round " + std::to_string(round));
    const Poly below_q = random_poly(rng, -kQ + 1, kQ - 1);
    Poly p = below_q, v = below_q;
    portable.ntt(p);
    vec->ntt(v);
    ASSERT_TRUE(same(p, v)) << "ntt";
    p = v = below_q;
    portable.invntt_tomont(p);
    vec->invntt_tomont(v);
    ASSERT_TRUE(same(p, v)) << "inverse ntt";
    p = v = random_poly(rng, -32768, 32767);
    portable.reduce(p);
    vec->reduce(v);
    ASSERT_TRUE(same(p, v)) << "reduce";
    p = v = random_poly(rng, -32768, 32767);
    portable.tomont(p);
    vec->tomont(v);
    ASSERT_TRUE(same(p, v)) << "tomont";

    // Products: a as a 12-bit decoding, b reduced, k = 4.
    Poly a[4], b[4];
    PolyCache pc[4], vc[4];
    const Poly* rows[4];
    for (int j = 0; j < 4; ++j) {
      a[j] = random_poly(rng, 0, 4095);
      b[j] = random_poly(rng, -(kQ - 1) / 2, (kQ - 1) / 2);
      rows[j] = &a[j];
      portable.mulcache(pc[j], b[j]);
      vec->mulcache(vc[j], b[j]);
      ASSERT_TRUE(same(pc[j], vc[j])) << "mulcache";
    }
    for (int k : {3, 4}) {
      portable.basemul_acc(p, rows, b, pc, k);
      vec->basemul_acc(v, rows, b, vc, k);
      ASSERT_TRUE(same(p, v)) << "basemul k=" << k;
    }

    // Byte forms, both directions.
    for (int i = 0; i < kCompressWidthCount; ++i) {
      const int d = kPackWidths[i];
      std::vector<uint8_t> pb(32 * d), vb(32 * d);
      portable.compress[i](pb.data(), below_q);
      vec->compress[i](vb.data(), below_q);
      ASSERT_EQ(pb, vb) << "compress d=" << d;
      const std::vector<uint8_t> in = random_bytes(rng, 32 * d);
      portable.decompress[i](p, in.data());
      vec->decompress[i](v, in.data());
      ASSERT_TRUE(same(p, v)) << "decompress d=" << d;
    }
    std::vector<uint8_t> pb(kPolyBytes), vb(kPolyBytes);
    portable.tobytes(pb.data(), below_q);
    vec->tobytes(vb.data(), below_q);
    ASSERT_EQ(pb, vb) << "tobytes";
    const std::vector<uint8_t> in = random_bytes(rng, kPolyBytes);
    portable.frombytes(p, in.data());
    vec->frombytes(v, in.data());
    ASSERT_TRUE(same(p, v)) << "frombytes";

    const std::vector<uint8_t> noise = random_bytes(rng, 2 * kN / 4);
    portable.cbd_eta2(p, noise.data());
    vec->cbd_eta2(v, noise.data());
    ASSERT_TRUE(same(p, v)) << "cbd";
  }
}

// Compression over every input in (-q, q): the vector builds use another division method.
TEST_P(MlKemKernelBuilds, CompressEveryValue) {
  const MlKemKernels* vec = build();
  if (vec == nullptr) GTEST_SKIP() << "build not available on this processor";
  for (int first = -kQ + 1; first < kQ; first += kN) {
    Poly p{};
    for (int i = 0; i < kN; ++i) p.c[i] = static_cast<int16_t>(std::min(first + i, kQ - 1));
    for (int i = 0; i < kCompressWidthCount; ++i) {
      const int d = kPackWidths[i];
      std::vector<uint8_t> pb(32 * d), vb(32 * d);
      portable.compress[i](pb.data(), p);
      vec->compress[i](vb.data(), p);
      ASSERT_EQ(pb, vb) << vec->name << " d=" << d << " from " << first;
    }
  }
}

// Rejection sampling: buffer lengths that end inside a step and outputs that fill up before
// the buffer ends, with candidates at and around q.
TEST_P(MlKemKernelBuilds, RejectionSamplingTakesTheSameCandidates) {
  const MlKemKernels* vec = build();
  if (vec == nullptr) GTEST_SKIP() << "build not available on this processor";
  std::mt19937 rng(7);
  for (size_t buflen : {size_t{0}, size_t{23}, size_t{32}, size_t{168}, size_t{504}, size_t{999}}) {
    for (int len : {0, 1, 15, 16, 17, 255, 256}) {
      std::vector<uint8_t> buf = random_bytes(rng, buflen);
      // Candidates around q at the start.
      const uint8_t edges[] = {0x01, 0x2d, 0xd0, 0x00, 0xfd, 0xcf};  // 3329, 3330, 3328, 3327
      std::copy_n(edges, std::min(buflen, sizeof(edges)), buf.begin());
      std::vector<int16_t> pr(len + 16, -1), vr(len + 16, -1);
      const int pn = portable.rej_uniform(pr.data(), len, buf.data(), buflen);
      const int vn = vec->rej_uniform(vr.data(), len, buf.data(), buflen);
      ASSERT_EQ(pn, vn) << vec->name << " buflen " << buflen << " len " << len;
      ASSERT_TRUE(std::equal(pr.begin(), pr.begin() + len, vr.begin()));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, MlKemKernelBuilds,
                         ::testing::Values(MlKemBuild::kAvx2, MlKemBuild::kAvx512),
                         [](const auto& param_info) {
                           return param_info.param == MlKemBuild::kAvx2 ? "Avx2" : "Avx512";
                         });

}  // namespace
}  // namespace vova::pq::ml_kem_internal
