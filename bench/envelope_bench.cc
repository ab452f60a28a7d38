// Envelope throughput at suite 1 beside its two ceilings measured in the same run: raw
// SHA-384 (the transcript hashes every ciphertext byte) and raw AES-256-GCM; and the time
// and size of a seal to 1024 recipients at each suite.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <sys/resource.h>

#include <vector>

#include "stage_timer.h"
#include "vova/crypto/hash.h"
#include "vova/envelope/open.h"
#include "vova/envelope/seal.h"

namespace {

using vova::Bytes;
using vova::ByteView;

constexpr size_t kBlock = 1 << 20;
constexpr size_t kStream = size_t{256} << 20;

// A plaintext of `remaining` bytes made up on the fly, so the bench measures the envelope,
// not a disk.
class PatternSource final : public vova::ByteSource {
 public:
  explicit PatternSource(size_t bytes) : remaining_(bytes) {}
  vova::IoResult<size_t> read(vova::MutableByteView out) override {
    const size_t n = std::min(out.size(), remaining_);
    std::fill_n(out.begin(), n, static_cast<uint8_t>(remaining_));
    remaining_ -= n;
    return n;
  }

 private:
  size_t remaining_;
};

class CountingSink final : public vova::ByteSink {
 public:
  vova::IoResult<size_t> write(ByteView bytes) override {
    count += bytes.size();
    return bytes.size();
  }
  vova::IoResult<void> flush() override { return {}; }
  size_t count = 0;
};

struct Keys {
  explicit Keys(vova::SuiteId suite)
      : kem(vova::HybridKemSecretKey::generate(suite).value()),
        signer(vova::HybridSigningKey::generate(suite).value()) {}
  vova::HybridKemSecretKey kem;
  vova::HybridSigningKey signer;

  vova::SealParams params(uint32_t chunk_size, size_t recipients = 1) const {
    return vova::SealParams{
        std::vector<vova::HybridKemPublicKey>(recipients, kem.public_key()), signer,
        vova::EnvelopeMetadata::make(vova::ContentKind::File, "account", "device"), chunk_size,
        kem.suite()};
  }
};

const Keys& suite1_keys() {
  static const Keys keys(vova::kSuiteBase);
  return keys;
}

void BM_RawSha384(benchmark::State& state) {
  const Bytes block(kBlock, 0x5A);
  for (auto _ : state) benchmark::DoNotOptimize(vova::sha384(block));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}
BENCHMARK(BM_RawSha384)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawAes256Gcm(benchmark::State& state) {
  const Bytes block(kBlock, 0x5A);
  Bytes out(kBlock + 16);
  const uint8_t key[32] = {1};
  uint8_t nonce[12] = {};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nullptr);
  for (auto _ : state) {
    int len = 0;
    ++nonce[0];
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce);
    EVP_EncryptUpdate(ctx, out.data(), &len, block.data(), static_cast<int>(block.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + len, &len);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + kBlock);
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}
BENCHMARK(BM_RawAes256Gcm)->Unit(benchmark::kMillisecond)->UseRealTime();

// Streaming seal of 256 MiB at suite 1 with 1 MiB chunks.
void BM_SealStream(benchmark::State& state) {
  const vova::SealParams params = suite1_keys().params(vova::kFileChunkSize);
  for (auto _ : state) {
    PatternSource source(kStream);
    CountingSink sink;
    if (!vova::seal_envelope(params, source, sink)) state.SkipWithError("seal failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kStream));
}
BENCHMARK(BM_SealStream)->Unit(benchmark::kMillisecond)->UseRealTime();

// Streaming open (nothing kept) of the same envelope.
void BM_OpenStream(benchmark::State& state) {
  const Keys& keys = suite1_keys();
  Bytes envelope;
  {
    PatternSource source(kStream);
    vova::VectorSink sink(envelope);
    if (!vova::seal_envelope(keys.params(vova::kFileChunkSize), source, sink)) {
      state.SkipWithError("seal failed");
      return;
    }
  }
  const auto verifier = keys.signer.verifying_key();
  const vova::SignerResolver resolver = [&](const vova::Digest48&) { return verifier; };
  for (auto _ : state) {
    vova::SliceSource source(envelope);
    CountingSink sink;
    if (!vova::open_envelope(source, sink, keys.kem, {1}, resolver)) state.SkipWithError("open failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kStream));
}
BENCHMARK(BM_OpenStream)->Unit(benchmark::kMillisecond)->UseRealTime();

long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// The fixed cost of a file seal and open (1 MiB chunks, suite 1) against their cost per
// byte, interleaved in each iteration: a 1 KiB file and a 4 MiB file, each sealed and then
// opened. ratio_seal and ratio_open: the 1 KiB file's time per byte over the 4 MiB file's;
// fixed_seal_us and fixed_open_us: the 1 KiB time less 1 KiB at the 4 MiB file's rate;
// faults_1k: page faults per 1 KiB seal and open. Wall microseconds, CPU ones in _cpu.
void BM_FileSealFixedCost(benchmark::State& state) {
  const Keys& keys = suite1_keys();
  const vova::SealParams params = keys.params(vova::kFileChunkSize);
  const auto verifier = keys.signer.verifying_key();
  const vova::SignerResolver resolver = [&](const vova::Digest48&) { return verifier; };
  constexpr size_t kSmall = 1024;
  constexpr size_t kLarge = size_t{4} << 20;
  vova_bench::Stage seal_small, seal_large, open_small, open_large;
  long faults = 0;
  Bytes envelope;
  auto seal_and_open = [&](size_t size, vova_bench::Stage& seal, vova_bench::Stage& open) {
    envelope.clear();
    seal.time([&] {
      PatternSource source(size);
      vova::VectorSink sink(envelope);
      if (!vova::seal_envelope(params, source, sink)) state.SkipWithError("seal failed");
    });
    open.time([&] {
      vova::SliceSource source(envelope);
      CountingSink sink;
      if (!vova::open_envelope(source, sink, keys.kem, {1}, resolver)) {
        state.SkipWithError("open failed");
      }
    });
  };
  seal_and_open(kSmall, seal_small, open_small);  // the keys derive their parts once
  seal_small = open_small = {};
  for (auto _ : state) {
    const long before = minor_faults();
    seal_and_open(kSmall, seal_small, open_small);
    faults += minor_faults() - before;
    seal_and_open(kLarge, seal_large, open_large);
  }
  const double n = static_cast<double>(state.iterations());
  const double scale = static_cast<double>(kLarge) / kSmall;
  auto report = [&](const char* name, const vova_bench::Stage& small,
                    const vova_bench::Stage& large) {
    const std::string op(name);
    state.counters["ratio_" + op] = scale * small.wall_ms / large.wall_ms;
    state.counters["ratio_" + op + "_cpu"] = scale * small.cpu_ms / large.cpu_ms;
    state.counters["fixed_" + op + "_us"] = 1e3 * (small.wall_ms - large.wall_ms / scale) / n;
    state.counters["fixed_" + op + "_us_cpu"] = 1e3 * (small.cpu_ms - large.cpu_ms / scale) / n;
  };
  report("seal", seal_small, seal_large);
  report("open", open_small, open_large);
  state.counters["faults_1k"] = static_cast<double>(faults) / n;
}
BENCHMARK(BM_FileSealFixedCost)->Unit(benchmark::kMillisecond)->UseRealTime();

// 1 KiB files alone, sealed with 1 MiB chunks one after another, as a folder of small files
// is: nothing large stays allocated between them. faults: page faults per seal.
void BM_SealSmallFiles(benchmark::State& state) {
  const vova::SealParams params = suite1_keys().params(vova::kFileChunkSize);
  Bytes envelope;
  envelope.reserve(16 << 10);
  long faults = 0;
  for (auto _ : state) {
    envelope.clear();
    const long before = minor_faults();
    PatternSource source(1024);
    vova::VectorSink sink(envelope);
    if (!vova::seal_envelope(params, source, sink)) state.SkipWithError("seal failed");
    faults += minor_faults() - before;
  }
  state.counters["faults"] = static_cast<double>(faults) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SealSmallFiles)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A small message sealed to 1024 recipients: one encapsulation per recipient dominates.
void BM_Seal1024Recipients(benchmark::State& state) {
  const Keys keys(static_cast<vova::SuiteId>(state.range(0)));
  const vova::SealParams params = keys.params(vova::kMessageChunkSize, 1024);
  const Bytes message(1000, 0x4D);
  size_t size = 0;
  for (auto _ : state) {
    auto envelope = vova::seal_envelope(params, message);
    if (!envelope) state.SkipWithError("seal failed");
    size = envelope->size();
  }
  state.counters["envelope_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_Seal1024Recipients)->DenseRange(1, 3)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
