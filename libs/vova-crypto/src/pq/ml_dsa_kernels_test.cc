#include "pq/ml_dsa_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace vova::pq::ml_dsa_kernels_test {
namespace {

// Random coefficients in (-bound, bound), the widest range each kernel accepts.
Poly random_poly(std::mt19937& rng, int32_t bound) {
  std::uniform_int_distribution<int32_t> coefficient(-bound + 1, bound - 1);
  Poly p;
  for (int32_t& c : p.c) c = coefficient(rng);
  return p;
}

// Coefficients in [0, q), a quarter of them on the edges of the Decompose bands (multiples
// of 2 gamma2 and gamma2 away from them, one either side) and at q - 1.
Poly residues_near_band_edges(std::mt19937& rng) {
  std::uniform_int_distribution<int32_t> residue(0, kMlDsaQ - 1);
  std::uniform_int_distribution<int32_t> band(0, 16), offset(-1, 1), pick(0, 3);
  Poly p;
  for (int32_t& c : p.c) {
    c = residue(rng);
    if (pick(rng) == 0) {
      const int32_t edge = band(rng) * 2 * kMlDsaGamma2 + (pick(rng) & 1) * kMlDsaGamma2;
      c = std::clamp(edge + offset(rng), 0, kMlDsaQ - 1);
    }
  }
  return p;
}

std::vector<uint8_t> random_bytes(std::mt19937& rng, size_t n) {
  std::vector<uint8_t> b(n);
  for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

bool same(const Poly& a, const Poly& b) { return std::equal(a.c, a.c + kMlDsaN, b.c); }

class MlDsaKernelBuilds : public ::testing::TestWithParam<MlDsaBuild> {
 protected:
  // The build under test, or null when this processor lacks it.
  const MlDsaKernels* build() const { return ml_dsa_build(GetParam()); }
  const MlDsaKernels& portable = kMlDsaPortableKernels;
};

// The vector files run on every build through ml_dsa_test.cc; this pins each build to the
// portable one integer for integer, over the full input range of every kernel.
TEST_P(MlDsaKernelBuilds, EqualPortableIntegers) {
  const MlDsaKernels* vec = build();
  if (vec == nullptr) GTEST_SKIP() << "build not available on this processor";
  std::mt19937 rng(20261214);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(std::string(vec->name) + " round " + std::to_string(round));
    const Poly input = random_poly(rng, kMlDsaQ);
    Poly p = input, v = input;
    portable.ntt(p);
    vec->ntt(v);
    ASSERT_TRUE(same(p, v)) << "ntt";
    p = v = input;
    portable.inv_ntt_to_mont(p);
    vec->inv_ntt_to_mont(v);
    ASSERT_TRUE(same(p, v)) << "inverse ntt";

    PolyVecL a, b;
    for (int j = 0; j < kMlDsaMaxL; ++j) {
      a[j] = random_poly(rng, kMlDsaQ);
      b[j] = random_poly(rng, 9 * kMlDsaQ);
    }
    const Poly sub = random_poly(rng, 9 * kMlDsaQ), sub_by = random_poly(rng, 9 * kMlDsaQ);
    portable.pointwise_accumulate(a.data(), b.data(), kMlDsaMaxL, p, &sub, &sub_by);
    vec->pointwise_accumulate(a.data(), b.data(), kMlDsaMaxL, v, &sub, &sub_by);
    ASSERT_TRUE(same(p, v)) << "accumulate";
    portable.pointwise_multiply(a[0], b[0], p);
    vec->pointwise_multiply(a[0], b[0], v);
    ASSERT_TRUE(same(p, v)) << "multiply";

    // Rounding: t from the inverse transform plus a short s2; w in (-q, q); r and c t0
    // as signing has them.
    const Poly short_poly = random_poly(rng, 5);
    Poly p1, v1;
    p = v = input;
    portable.power2round(p, short_poly, p1);
    vec->power2round(v, short_poly, v1);
    ASSERT_TRUE(same(p, v) && same(p1, v1)) << "power2round";
    p = v = input;
    portable.high_bits(p, p1);
    vec->high_bits(v, v1);
    ASSERT_TRUE(same(p, v) && same(p1, v1)) << "high bits";
    const Poly w = residues_near_band_edges(rng);
    p = v = random_poly(rng, kMlDsaQ);
    portable.subtract_low_bits(w, p, p1);
    vec->subtract_low_bits(w, v, v1);
    ASSERT_TRUE(same(p, v) && same(p1, v1)) << "subtract, low bits";
    const Poly y = random_poly(rng, kMlDsaGamma1 + 1);
    p = v = input;
    portable.add_reduce(p, y);
    vec->add_reduce(v, y);
    ASSERT_TRUE(same(p, v)) << "add and reduce";
    p = v = random_poly(rng, 1 << 30);
    portable.reduce(p);
    vec->reduce(v);
    ASSERT_TRUE(same(p, v)) << "reduce";

    const Poly r = residues_near_band_edges(rng);
    // c t0 mostly short, as signing has it, with some coefficients across a whole band.
    Poly ct0 = random_poly(rng, kMlDsaGamma2 / 8);
    for (int n = 0; n < kMlDsaN; n += 7) ct0.c[n] = random_poly(rng, kMlDsaQ).c[n];
    uint8_t ph[kMlDsaN], vh[kMlDsaN];
    const int pc = portable.make_hints(r, ct0, ph);
    const int vc = vec->make_hints(r, ct0, vh);
    ASSERT_EQ(pc, vc) << "hint count";
    ASSERT_TRUE(std::equal(ph, ph + kMlDsaN, vh)) << "hints";
    for (uint8_t& h : ph) h = (rng() & 3) == 0;
    p = v = input;
    portable.use_hints(p, ph);
    vec->use_hints(v, ph);
    ASSERT_TRUE(same(p, v)) << "use hints";

    // Byte forms: w1 in [0, 16); every string of the right length decodes as z and t1 and
    // encodes back to itself. Buffers end where the polynomial does.
    std::uniform_int_distribution<int32_t> nibble(0, 15);
    for (int32_t& c : p1.c) c = nibble(rng);
    std::vector<uint8_t> pw(kMlDsaW1PolySize), vw(kMlDsaW1PolySize);
    portable.pack_w1(p1, pw.data());
    vec->pack_w1(p1, vw.data());
    ASSERT_EQ(pw, vw) << "pack w1";
    struct ByteForm {
      const char* name;
      size_t size;
      void (*MlDsaKernels::*unpack)(const uint8_t* in, Poly& out);
      void (*MlDsaKernels::*pack)(const Poly& in, uint8_t* out);
    };
    const ByteForm forms[] = {
        {"z", kMlDsaZPolySize, &MlDsaKernels::unpack_z, &MlDsaKernels::pack_z},
        {"t1", kMlDsaT1PolySize, &MlDsaKernels::unpack_t1, &MlDsaKernels::pack_t1},
    };
    for (const ByteForm& form : forms) {
      const std::vector<uint8_t> bytes = random_bytes(rng, form.size);
      (portable.*form.unpack)(bytes.data(), p);
      (vec->*form.unpack)(bytes.data(), v);
      ASSERT_TRUE(same(p, v)) << "unpack " << form.name;
      std::vector<uint8_t> pb(form.size), vb(form.size);
      (portable.*form.pack)(p, pb.data());
      (vec->*form.pack)(p, vb.data());
      ASSERT_EQ(pb, vb) << "pack " << form.name;
      ASSERT_EQ(vb, bytes) << "pack " << form.name << " undoes unpack";
    }
  }
}

// The norm check at and around the bounds signing and verification use, on either sign and
// in every lane position; and the decision on random polynomials.
TEST_P(MlDsaKernelBuilds, NormChecksAgreeAtTheBounds) {
  const MlDsaKernels* vec = build();
  if (vec == nullptr) GTEST_SKIP() << "build not available on this processor";
  const int32_t bounds[] = {kMlDsaGamma1 - 196, kMlDsaGamma1 - 120, kMlDsaGamma2 - 196,
                            kMlDsaGamma2 - 120, kMlDsaGamma2};
  std::mt19937 rng(11);
  for (int32_t bound : bounds) {
    for (int32_t value : {bound - 1, bound, bound + 1, -bound + 1, -bound, -bound - 1}) {
      for (int position : {0, 5, 131, 255}) {
        Poly p = random_poly(rng, bound);
        p.c[position] = value;
        const bool want = value >= bound || value <= -bound;
        ASSERT_EQ(portable.norm_reaches(p, bound), want) << bound << " " << value;
        ASSERT_EQ(vec->norm_reaches(p, bound), want) << vec->name << " " << bound << " " << value;
      }
    }
    for (int round = 0; round < 50; ++round) {
      const Poly p = random_poly(rng, bound + 3);
      ASSERT_EQ(portable.norm_reaches(p, bound), vec->norm_reaches(p, bound));
    }
  }
}

// Uniform sampling: inputs that end inside a step, outputs that fill up before the input
// ends, a start after coefficients already taken, and triples at and around q (with the top
// bit, which is dropped, set and clear).
TEST_P(MlDsaKernelBuilds, UniformSamplingTakesTheSameCandidates) {
  const MlDsaKernels* vec = build();
  if (vec == nullptr) GTEST_SKIP() << "build not available on this processor";
  std::mt19937 rng(7);
  const uint8_t edges[] = {0x01, 0xe0, 0x7f, 0x00, 0xe0, 0xff, 0x00, 0xe0, 0x7f,
                           0xff, 0xff, 0xff, 0x02, 0xe0, 0x7f, 0xff, 0xdf, 0x7f};
  for (size_t size : {size_t{0}, size_t{23}, size_t{32}, size_t{168}, size_t{767}, size_t{768},
                      size_t{840}}) {
    for (int count : {0, 1, 200, 248, 249, 256}) {
      std::vector<uint8_t> bytes = random_bytes(rng, size);
      std::copy_n(edges, std::min(size, sizeof(edges)), bytes.begin());
      Poly p = random_poly(rng, kMlDsaQ), v = p;
      const int pn = portable.take_uniform(bytes.data(), size, count, p);
      const int vn = vec->take_uniform(bytes.data(), size, count, v);
      ASSERT_EQ(pn, vn) << vec->name << " size " << size << " count " << count;
      ASSERT_TRUE(std::equal(p.c, p.c + pn, v.c)) << vec->name << " size " << size;
    }
  }
  // A stream of rejections only, then one acceptance.
  std::vector<uint8_t> rejected(96, 0xff);
  rejected.insert(rejected.end(), {0x05, 0x00, 0x00});
  Poly p{}, v{};
  ASSERT_EQ(portable.take_uniform(rejected.data(), rejected.size(), 0, p), 1);
  ASSERT_EQ(vec->take_uniform(rejected.data(), rejected.size(), 0, v), 1);
  ASSERT_EQ(p.c[0], 5);
  ASSERT_EQ(v.c[0], 5);
}

// Bounded sampling at both bounds: inputs of whole and partial steps, outputs that fill up
// inside a step, and the half-bytes at the acceptance limits (8 and 9, 14 and 15).
TEST_P(MlDsaKernelBuilds, BoundedSamplingTakesTheSameHalfBytes) {
  const MlDsaKernels* vec = build();
  if (vec == nullptr) GTEST_SKIP() << "build not available on this processor";
  std::mt19937 rng(5);
  const uint8_t edges[] = {0x98, 0x89, 0xfe, 0xef, 0x00, 0xff};
  for (int eta : {2, 4}) {
    for (size_t size : {size_t{0}, size_t{3}, size_t{4}, size_t{7}, size_t{136}, size_t{272}}) {
      for (int count : {0, 1, 247, 248, 249, 255, 256}) {
        std::vector<uint8_t> bytes = random_bytes(rng, size);
        std::copy_n(edges, std::min(size, sizeof(edges)), bytes.begin());
        Poly p = random_poly(rng, kMlDsaQ), v = p;
        const int pn = portable.take_bounded(eta, bytes.data(), size, count, p);
        const int vn = vec->take_bounded(eta, bytes.data(), size, count, v);
        ASSERT_EQ(pn, vn) << vec->name << " eta " << eta << " size " << size << " count " << count;
        ASSERT_TRUE(std::equal(p.c, p.c + pn, v.c)) << vec->name << " eta " << eta;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, MlDsaKernelBuilds,
                         ::testing::Values(MlDsaBuild::kAvx2, MlDsaBuild::kAvx512),
                         [](const auto& param_info) {
                           return param_info.param == MlDsaBuild::kAvx2 ? "Avx2" : "Avx512";
                         });

}  // namespace
}  // namespace vova::pq::ml_dsa_kernels_test
