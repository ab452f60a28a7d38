// Envelope throughput at suite 1 beside its two ceilings measured in the same run: raw
// SHA-384 (the transcript hashes every ciphertext byte) and raw AES-256-GCM; and the time
// and size of a seal to 1024 recipients at each suite.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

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
