/*
 * Times hybrid signing, verification, encapsulation and decapsulation at suites 1 to 3, then
 * splits a suite-3 decapsulation into its components. All of them use the same 256-byte message
 * and the five-byte context "bench". Keys are generated before the timed loop, so only the
 * operation itself is measured.
 */
#include <benchmark/benchmark.h>

#include "kem/x25519.h"
#include "pq/frodo_kem.h"
#include "pq/hqc.h"
#include "pq/ml_kem.h"
#include "stage_timer.h"
#include "vova/crypto/kem.h"
#include "vova/crypto/sig.h"

namespace {

using vova::Bytes;
using vova::SecretBytes;
using vova_bench::Stage;

const Bytes kMessage(256, 0x42);
const Bytes kContext = {'b', 'e', 'n', 'c', 'h'};

void BM_HybridSign(benchmark::State& state) {
  auto suite = static_cast<vova::SuiteId>(state.range(0));
  auto key = vova::HybridSigningKey::generate(suite).value();
  for (auto _ : state) benchmark::DoNotOptimize(vova::hybrid_sign(key, kContext, kMessage));
}
// DenseRange(1, 3) runs this once per suite id 1, 2 and 3, read back through state.range(0).
BENCHMARK(BM_HybridSign)->DenseRange(1, 3)->Unit(benchmark::kMicrosecond);

void BM_HybridVerify(benchmark::State& state) {
  auto suite = static_cast<vova::SuiteId>(state.range(0));
  auto key = vova::HybridSigningKey::generate(suite).value();
  auto vk = key.verifying_key();
  // The signature is made once; each iteration verifies the same signature, message and context.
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
  // Decapsulation repeats on one ciphertext encapsulated under the key's own public key.
  auto sealed = vova::kem_encapsulate(sk.public_key(), kContext).value();
  for (auto _ : state) {
    benchmark::DoNotOptimize(vova::kem_decapsulate(sk, sealed.ciphertext, kContext));
  }
}
BENCHMARK(BM_KemDecapsulate)->DenseRange(1, 3)->Unit(benchmark::kMicrosecond);

// A suite-3 decapsulation beside its components, interleaved in each iteration:
//   held     the hybrid decapsulation with a key already used once (the unlocked account's),
//   parts    ML-KEM-1024, FrodoKEM and HQC decapsulations with expanded keys plus X25519
//            (ratio: held / parts; the rest is the combiner),
//   first    the hybrid decapsulation with a key made from its seeds just before (it derives
//            the public key and the expanded keys first).
// Each in wall microseconds and in CPU microseconds (_cpu).
void BM_Suite3DecapsulationVsParts(benchmark::State& state) {
  auto sk = vova::HybridKemSecretKey::generate(vova::kSuiteUltra).value();
  // The serialized seeds, kept so that an unused key can be rebuilt in every iteration.
  const SecretBytes seeds = sk.to_bytes();
  auto sealed = vova::kem_encapsulate(sk.public_key(), kContext).value();
  const auto& ct = sealed.ciphertext;

  Bytes ml_ek(vova::pq::kMlKem1024EncapsulationKeySize);
  // The expanded ML-KEM, FrodoKEM and HQC keys are derived here from the same key's seeds, outside
  // timing, so parts measures the decapsulations alone.
  SecretBytes ml_dk(vova::pq::kMlKem1024DecapsulationKeySize);
  (void)vova::pq::ml_kem_keygen(vova::pq::MlKemLevel::k1024, sk.ml_kem_d(), sk.ml_kem_z(), ml_ek,
                                ml_dk);
  const SecretBytes frodo_sk = vova::frodo_keypair_from_seed(sk.frodo_seed()).secret_key;
  Bytes hqc_pk(vova::pq::kHqcPublicKeySize);
  SecretBytes hqc_sk(vova::pq::kHqcSecretKeySize);
  (void)vova::pq::hqc_keygen(sk.hqc_seed(), hqc_pk, hqc_sk);

  Stage held, parts, first;
  // All four component calls write into this one 32-byte buffer; only their time is used.
  uint8_t ss[32];
  for (auto _ : state) {
    held.time([&] { benchmark::DoNotOptimize(vova::kem_decapsulate(sk, ct, kContext)); });
    parts.time([&] {
      (void)vova::pq::ml_kem_decapsulate(vova::pq::MlKemLevel::k1024, ml_dk, ct.ml_kem(), ss);
      (void)vova::pq::frodo_decapsulate(frodo_sk, ct.frodo(), ss);
      (void)vova::pq::hqc_decapsulate(hqc_sk, ct.hqc(), ss);
      (void)vova::x25519::shared_secret(sk.x25519_scalar(), ct.ephemeral_x25519().first<32>(), ss);
      benchmark::DoNotOptimize(ss);
    });
    // Rebuilt outside first.time, so first times the decapsulation of a key that has not
    // decapsulated before, not its construction from seeds.
    auto fresh = vova::HybridKemSecretKey::from_bytes(vova::kSuiteUltra, seeds).value();
    first.time([&] { benchmark::DoNotOptimize(vova::kem_decapsulate(fresh, ct, kContext)); });
  }
  const double n = static_cast<double>(state.iterations());
  // Stage totals are divided by the iteration count and multiplied by 1e3 to turn milliseconds
  // into microseconds; 50 ms over 100 iterations gives held_us = 500.
  state.counters["held_us"] = 1e3 * held.wall_ms / n;
  state.counters["held_us_cpu"] = 1e3 * held.cpu_ms / n;
  state.counters["parts_us"] = 1e3 * parts.wall_ms / n;
  state.counters["parts_us_cpu"] = 1e3 * parts.cpu_ms / n;
  state.counters["first_us"] = 1e3 * first.wall_ms / n;
  state.counters["first_us_cpu"] = 1e3 * first.cpu_ms / n;
  // n cancels, so the ratio uses the totals directly; 55 ms held against 50 ms parts gives 1.1.
  state.counters["ratio"] = held.wall_ms / parts.wall_ms;
  state.counters["ratio_cpu"] = held.cpu_ms / parts.cpu_ms;
}
BENCHMARK(BM_Suite3DecapsulationVsParts)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
