/*
 * Times FrodoKEM key generation, encapsulation and decapsulation, plus one four-way SHAKE128 batch
 * of matrix rows. Each KEM benchmark builds a Fixture, whose constructor makes a key pair and one
 * ciphertext with the system generator. Decapsulation therefore always has a valid ciphertext, and
 * every buffer already has its final size.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "pq/frodo_kem.h"
#include "shake_x4.h"
#include "vova/crypto/random.h"

namespace {

using namespace vova::pq;

struct Fixture {
  std::vector<uint8_t> pk = std::vector<uint8_t>(kFrodoPublicKeySize);
  std::vector<uint8_t> sk = std::vector<uint8_t>(kFrodoSecretKeySize);
  std::vector<uint8_t> ct = std::vector<uint8_t>(kFrodoCiphertextSize);
  std::vector<uint8_t> ss = std::vector<uint8_t>(kFrodoSharedSecretSize);
  vova::SystemRng rng;

  Fixture() {
    // Any failure ends the process, so no benchmark runs on an unset key or ciphertext.
    if (!frodo_keygen(rng, pk, sk) || !frodo_encapsulate(pk, rng, ct, ss)) std::abort();
  }
};

// Key generation as the system runs it: from a 32-byte seed through SeedRng.
void BM_FrodoKeygen(benchmark::State& state) {
  Fixture f;
  const std::array<uint8_t, 32> seed = {1};
  for (auto _ : state) {
    // The generator is rebuilt inside the loop from the same domain and seed, so every iteration
    // derives the same key pair and the timing includes the SeedRng setup.
    vova::SeedRng rng(vova::kFrodoKeygenDomain, seed);
    if (!frodo_keygen(rng, f.pk, f.sk)) state.SkipWithError("keygen failed");
    benchmark::DoNotOptimize(f.pk.data());
  }
}
BENCHMARK(BM_FrodoKeygen)->Unit(benchmark::kMillisecond);

void BM_FrodoEncapsulate(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    // Each iteration overwrites ct and ss in place.
    if (!frodo_encapsulate(f.pk, f.rng, f.ct, f.ss)) state.SkipWithError("encapsulate failed");
    benchmark::DoNotOptimize(f.ct.data());
  }
}
BENCHMARK(BM_FrodoEncapsulate)->Unit(benchmark::kMillisecond);

void BM_FrodoDecapsulate(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    if (!frodo_decapsulate(f.sk, f.ct, f.ss)) state.SkipWithError("decapsulate failed");
    benchmark::DoNotOptimize(f.ss.data());
  }
}
BENCHMARK(BM_FrodoDecapsulate)->Unit(benchmark::kMillisecond);

// Four rows of A (4 x 2688 bytes of SHAKE128) on the best four-way permutation the
// processor runs; a whole matrix is 336 such batches.
void BM_FrodoRowBatch(benchmark::State& state) {
  // Four 18-byte inputs that differ only in their first byte (0 to 3); the rest are zero.
  uint8_t in[4][18] = {{0}, {1}, {2}, {3}};
  std::vector<uint8_t> out(4 * 2688);
  const std::array<const uint8_t*, 4> ins = {in[0], in[1], in[2], in[3]};
  // Each output pointer starts its own 2688-byte slice of out.
  const std::array<uint8_t*, 4> outs = {&out[0], &out[2688], &out[2 * 2688], &out[3 * 2688]};
  for (auto _ : state) {
    vova::shake128_x4(ins, sizeof(in[0]), outs, 16);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_FrodoRowBatch)->Unit(benchmark::kMicrosecond);

}  // namespace
