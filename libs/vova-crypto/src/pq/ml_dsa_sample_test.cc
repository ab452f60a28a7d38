#include "pq/ml_dsa_sample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace vova::pq::ml_dsa_sample_test {
namespace {

template <size_t N>
std::array<uint8_t, N> random_bytes(std::mt19937& rng) {
  std::array<uint8_t, N> out;
  for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

bool same(const Poly& a, const Poly& b) { return std::equal(a.c, a.c + kMlDsaN, b.c); }

struct Expanded {
  PolyMatrix a;
  std::array<uint8_t, 64> also_hash;  // of the public key's size, hashed with the matrix
  PolyVecL s1;
  PolyVecK s2;
  PolyVecL y;
};

// Everything the three expansions give for one set of seeds, under `sampling`.
Expanded expand_all(MlDsaSampling sampling, const MlDsaParams& params,
                    const std::array<uint8_t, 32>& rho, const std::array<uint8_t, 64>& rho_prime,
                    uint16_t kappa) {
  ScopedMlDsaSampling scope(sampling);
  Expanded out;
  std::vector<uint8_t> key(params.public_key_size);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(rho[i % 32] + i);
  expand_matrix(params, rho.data(), out.a, key, out.also_hash);
  expand_secrets(params, rho_prime.data(), out.s1, out.s2);
  expand_mask(params, rho_prime.data(), kappa, out.y);
  return out;
}

// The vector files run whichever way the processor selects; this pins the one-way and the
// four-way expansions to each other, integer for integer, at both parameter sets (their
// matrices span one and two batches of hashes, the key hashed beside them the last batch,
// their secrets both coefficient bounds) and at mask counters whose low byte carries.
TEST(MlDsaSampling, FourWayEqualsOneWay) {
  struct Case {
    const char* name;
    const MlDsaParams& params;
    uint16_t kappa;
  };
  const Case cases[] = {{"65", kMlDsa65Params, 0},
                        {"65 carry", kMlDsa65Params, 0xfe},
                        {"87", kMlDsa87Params, 0},
                        {"87 carry", kMlDsa87Params, 0xfc}};
  std::mt19937 rng(20261214);
  for (const Case& c : cases) {
    for (int round = 0; round < 8; ++round) {
      const auto rho = random_bytes<32>(rng);
      const auto rho_prime = random_bytes<64>(rng);
      const Expanded one = expand_all(MlDsaSampling::kOneWay, c.params, rho, rho_prime, c.kappa);
      const Expanded four = expand_all(MlDsaSampling::kFourWay, c.params, rho, rho_prime, c.kappa);
      for (int r = 0; r < c.params.k; ++r) {
        for (int s = 0; s < c.params.l; ++s) {
          ASSERT_TRUE(same(one.a[r][s], four.a[r][s])) << c.name << " A " << r << "," << s;
        }
        ASSERT_TRUE(same(one.s2[r], four.s2[r])) << c.name << " s2 " << r;
      }
      for (int s = 0; s < c.params.l; ++s) {
        ASSERT_TRUE(same(one.s1[s], four.s1[s])) << c.name << " s1 " << s;
        ASSERT_TRUE(same(one.y[s], four.y[s])) << c.name << " y " << s;
      }
      ASSERT_EQ(one.also_hash, four.also_hash) << c.name << " hash beside the matrix";
    }
  }
}

}  // namespace
}  // namespace vova::pq::ml_dsa_sample_test
