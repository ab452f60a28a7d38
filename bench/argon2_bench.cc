#include <benchmark/benchmark.h>

#include "argon2_internal.h"
#include "vova/crypto/argon2.h"

namespace {

const uint8_t kSalt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const char kPassphrase[] = "correct horse battery staple";

// The unlock cost at the key store's parameters (m = 64 MiB, t = 3, p = 1), through the
// public call and through each engine.
template <auto Derive>
void BM_Argon2id(benchmark::State& state) {
  for (auto _ : state) {
    auto key = Derive(vova::as_bytes(kPassphrase), std::span<const uint8_t, 16>(kSalt),
                      vova::kDefaultArgon2Params);
    if (!key) state.SkipWithError("derive failed");
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_Argon2id<vova::argon2id_derive>)->Name("BM_Argon2id_64MiB_t3_p1")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Argon2id<vova::detail::argon2id_libsodium>)->Name("BM_Argon2id_64MiB_t3_p1_libsodium")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Argon2id<vova::detail::argon2id_libargon2>)->Name("BM_Argon2id_64MiB_t3_p1_libargon2")
    ->Unit(benchmark::kMillisecond);

}  // namespace
