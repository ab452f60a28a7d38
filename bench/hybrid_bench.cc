#include <benchmark/benchmark.h>

#include "vova/crypto/kem.h"
#include "vova/crypto/sig.h"

namespace {

using vova::Bytes;

const Bytes kMessage(256, 0x42);
const Bytes kContext = {'b', 'e', 'n', 'c', 'h'};

void BM_HybridSign(benchmark::State& state) {
  auto suite = static_cast<vova::SuiteId>(state.range(0));
  auto key = vova::HybridSigningKey::generate(suite).value();
  for (auto _ : state) benchmark::DoNotOptimize(vova::hybrid_sign(key, kContext, kMessage));
}
BENCHMARK(BM_HybridSign)->DenseRange(1, 3)->Unit(benchmark::kMicrosecond);

void BM_HybridVerify(benchmark::State& state) {
  auto suite = static_cast<vova::SuiteId>(state.range(0));
  auto key = vova::HybridSigningKey::generate(suite).value();
  auto vk = key.verifying_key();
  auto sig = vova::hybrid_sign(key, kContext, kMessage).value();
  for (auto _ : state) benchmark::DoNotOptimize(vova::hybrid_verify(vk, kContext, kMessage, sig));
}
BENCHMARK(BM_HybridVerify)->DenseRange(1, 3)->Unit(benchmark::kMicrosecond);

void BM_KemEncapsulate(benchmark::State& state) {
  auto suite = static_cast<vova::SuiteId>(state.range(0));
  auto pk = vova::HybridKemSecretKey::generate(suite).value().public_key();
  for (auto _ : state) benchmark::DoNotOptimize(vova::kem_encapsulate(pk, kContext));
}
BENCHMARK(BM_KemEncapsulate)->DenseRange(1, 3)->Unit(benchmark::kMicrosecond);

void BM_KemDecapsulate(benchmark::State& state) {
  auto suite = static_cast<vova::SuiteId>(state.range(0));
  auto sk = vova::HybridKemSecretKey::generate(suite).value();
  auto sealed = vova::kem_encapsulate(sk.public_key(), kContext).value();
  for (auto _ : state) {
    benchmark::DoNotOptimize(vova::kem_decapsulate(sk, sealed.ciphertext, kContext));
  }
}
BENCHMARK(BM_KemDecapsulate)->DenseRange(1, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
