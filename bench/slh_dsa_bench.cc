/*
 * Times SLH-DSA public-key derivation, signing and verification, each on the same fixed seeds,
 * context and 256-byte message, so every run measures identical work. Key generation and signing
 * keep their results only through DoNotOptimize and ClobberMemory. Verification first derives the
 * key and signs once outside the loop, so only the check itself is timed.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "pq/slh_dsa.h"

namespace {

using vova::pq::kSlhDsaPublicKeySize;
using vova::pq::kSlhDsaSeedSize;
using vova::pq::kSlhDsaSignatureSize;

// Three fixed byte ramps starting at 0, 0x20 and 0x40 give seeds that differ from each other and
// repeat from run to run.
struct Seeds {
  std::array<uint8_t, kSlhDsaSeedSize> sk_seed, sk_prf, pk_seed;
  Seeds() {
    for (size_t i = 0; i < kSlhDsaSeedSize; ++i) {
      sk_seed[i] = static_cast<uint8_t>(i);
      sk_prf[i] = static_cast<uint8_t>(0x20 + i);
      pk_seed[i] = static_cast<uint8_t>(0x40 + i);
    }
  }
};

constexpr uint8_t kContext[] = {'v', 'o', 'v', 'a', '-', 'e', 'n', 'v', 'e', 'l', 'o', 'p', 'e',
                                '-', 'v', '1'};
const std::vector<uint8_t> kMessage(256, 0xa5);

void BM_SlhDsaKeygen(benchmark::State& state) {
  const Seeds s;
  std::array<uint8_t, kSlhDsaPublicKeySize> pk;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vova::pq::slh_dsa_public_key(s.sk_seed, s.sk_prf, s.pk_seed, pk));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SlhDsaKeygen)->Unit(benchmark::kMillisecond);

void BM_SlhDsaSign(benchmark::State& state) {
  const Seeds s;
  std::vector<uint8_t> sig(kSlhDsaSignatureSize);
  for (auto _ : state) {
    // Each iteration rewrites sig from unchanged inputs, so every timed call signs the same
    // message.
    benchmark::DoNotOptimize(
        vova::pq::slh_dsa_sign(s.sk_seed, s.sk_prf, s.pk_seed, kContext, kMessage, sig));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SlhDsaSign)->Unit(benchmark::kMillisecond);

void BM_SlhDsaVerify(benchmark::State& state) {
  const Seeds s;
  std::array<uint8_t, kSlhDsaPublicKeySize> pk;
  std::vector<uint8_t> sig(kSlhDsaSignatureSize);
  // Setup failure skips the benchmark before any timing, since verifying an unset signature would
  // measure nothing useful.
  if (!vova::pq::slh_dsa_public_key(s.sk_seed, s.sk_prf, s.pk_seed, pk) ||
      !vova::pq::slh_dsa_sign(s.sk_seed, s.sk_prf, s.pk_seed, kContext, kMessage, sig)) {
    state.SkipWithError("setup failed");
    return;
  }
  for (auto _ : state) {
    // The result is checked, not just kept alive, and the first failure stops the loop with an
    // error instead of timing rejections.
    if (!vova::pq::slh_dsa_verify(pk, kContext, kMessage, sig)) {
      state.SkipWithError("verification failed");
      break;
    }
  }
}
BENCHMARK(BM_SlhDsaVerify)->Unit(benchmark::kMillisecond);

}  // namespace
