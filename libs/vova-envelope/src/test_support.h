// Keys, sources and envelopes shared by the envelope tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vova/crypto/kem.h"
#include "vova/crypto/sig.h"
#include "vova/envelope/byte_io.h"
#include "vova/envelope/open.h"
#include "vova/envelope/pipe.h"
#include "vova/envelope/seal.h"
#include "vova/envelope/temp_file.h"
#include "vova/testing/random_source.h"

namespace vova {
inline void PrintTo(const EnvelopeError& e, std::ostream* os) { *os << e.message(); }
}  // namespace vova

namespace vova::envelope_test {

// Every suite, for opening.
inline const AcceptedSuites kAll = {1, 2, 3};
// The smallest chunk: several chunks from a few hundred bytes.
inline constexpr uint32_t kChunk = kMinChunkSize;

inline std::optional<EnvelopeError> format(const char* text) { return EnvelopeError::invalid_format(text); }

// A device's keys at one suite. Key generation is slow at suite 3, so each (suite, name) is
// made once per test run.
struct Device {
  HybridKemSecretKey kem;
  HybridKemPublicKey kem_public;
  HybridSigningKey signer;
  HybridVerifyingKey verifier;
};

inline const Device& device(SuiteId suite, const std::string& name = "self") {
  static std::map<std::pair<SuiteId, std::string>, Device> devices;
  auto it = devices.find({suite, name});
  if (it == devices.end()) {
    auto kem = HybridKemSecretKey::generate(suite);
    auto signer = HybridSigningKey::generate(suite);
    EXPECT_TRUE(kem && signer);
    auto kem_public = kem->public_key();
    auto verifier = signer->verifying_key();
    it = devices
             .emplace(std::pair(suite, name),
                      Device{std::move(*kem), std::move(kem_public), std::move(*signer),
                             std::move(verifier)})
             .first;
  }
  return it->second;
}

inline SealParams params_for(SuiteId suite, uint32_t chunk_size = kMinChunkSize,
                             std::vector<HybridKemPublicKey> recipients = {}) {
  const Device& self = device(suite);
  if (recipients.empty()) recipients.push_back(self.kem_public);
  return SealParams{std::move(recipients), self.signer,
                    EnvelopeMetadata::make(ContentKind::File, "account", "device"), chunk_size,
                    suite};
}

// Vouches for exactly the given verifying keys.
inline SignerResolver trusting(std::vector<HybridVerifyingKey> keys) {
  return [keys = std::move(keys)](const Digest48& fingerprint) -> std::optional<HybridVerifyingKey> {
    for (const auto& key : keys) {
      if (key.fingerprint() == fingerprint) return key;
    }
    return std::nullopt;
  };
}

inline SignerResolver trusting_self(SuiteId suite) { return trusting({device(suite).verifier}); }

inline Bytes pattern(size_t n, uint8_t seed = 1) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i * 31 + seed + (i >> 8));
  return out;
}

// Hands out at most `step` bytes per read.
class TricklingSource final : public ByteSource {
 public:
  TricklingSource(ByteView bytes, size_t step) : inner_(bytes), step_(step) {}
  IoResult<size_t> read(MutableByteView out) override {
    return inner_.read(out.first(std::min(out.size(), step_)));
  }

 private:
  SliceSource inner_;
  size_t step_;
};

// A fresh folder under the system's temporary folder, removed with the object.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // The names of the files in the folder, sorted.
  std::vector<std::string> entries() const;

 private:
  std::filesystem::path path_;
};

inline ScratchDir::ScratchDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "vova-envelope-XXXXXX").string();
  path_ = ::mkdtemp(templ.data());
}

inline std::vector<std::string> ScratchDir::entries() const {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(path_)) {
    out.push_back(e.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline void write_file(const std::filesystem::path& path, ByteView bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline FileReader open_reader(const std::filesystem::path& path) {
  auto reader = FileReader::open(path);
  EXPECT_TRUE(reader.has_value());
  return std::move(*reader);
}

// Runs `body` with the random source replaced by a reproducible stream, so that two seals
// under the same seed draw the same keys and nonces.
template <typename Body>
auto with_seed(uint8_t seed, Body body) {
  testing::DeterministicRandom random(ByteView(&seed, 1));
  testing::ScopedRandomSource scope(random.as_fill());
  return body();
}

enum class SealVia { kMemory, kAttachment, kFile, kPipe };
enum class OpenVia { kMemory, kToPipe, kVerifyOnly, kToFile };

inline const char* name_of(SealVia via) {
  static const char* names[] = {"memory", "attachment", "file", "pipe"};
  return names[static_cast<int>(via)];
}
inline const char* name_of(OpenVia via) {
  static const char* names[] = {"memory", "to_pipe", "verify_only", "to_file"};
  return names[static_cast<int>(via)];
}

// Writes `plaintext` into the pipe in pieces of 0, 1, 2, ... bytes, cycling.
inline void feed_in_pieces(ChannelWriter writer, ByteView plaintext) {
  size_t piece = 0;
  while (!plaintext.empty()) {
    const size_t n = std::min(piece, plaintext.size());
    if (!writer.write(plaintext.first(n))) return;
    plaintext = plaintext.subspan(n);
    piece = (piece + 1) % 1500;
  }
}

// Seals through one instance under the random seed `seed`; the envelope's bytes and the
// progress calls (when the instance reports progress).
struct Sealed {
  EnvelopeResult<Bytes> envelope;
  std::vector<uint64_t> progress;
};

inline Sealed seal_via(SealVia via, const SealParams& params, ByteView plaintext,
                       uint8_t seed = 7) {
  Sealed out{Bytes(), {}};
  if (via == SealVia::kMemory) {
    out.envelope = with_seed(seed, [&] { return seal_envelope(params, plaintext); });
    return out;
  }
  ScratchDir dir;
  write_file(dir / "plain", plaintext);
  auto temp = TempFile::create_beside(dir / "sealed");
  EXPECT_TRUE(temp.has_value());
  EnvelopeResult<SealOutcome> outcome = std::unexpected(EnvelopeError::truncated());
  switch (via) {
    case SealVia::kAttachment:
      outcome = with_seed(seed, [&] {
        return seal_envelope(params, open_reader(dir / "plain"), temp->writer(),
                             [&](uint64_t n) { out.progress.push_back(n); });
      });
      break;
    case SealVia::kFile:
      outcome = with_seed(seed, [&] {
        return seal_envelope(params, open_reader(dir / "plain"), temp->writer());
      });
      break;
    case SealVia::kPipe: {
      auto [writer, reader] = byte_pipe();
      std::thread feeder(feed_in_pieces, std::move(writer), plaintext);
      outcome = with_seed(seed, [&] { return seal_envelope(params, std::move(reader), temp->writer()); });
      feeder.join();
      break;
    }
    case SealVia::kMemory:
      break;
  }
  if (!outcome) {
    out.envelope = std::unexpected(outcome.error());
    return out;
  }
  EXPECT_TRUE(temp->commit());
  out.envelope = read_file_bytes(dir / "sealed");
  EXPECT_EQ(outcome->envelope_len, out.envelope->size());
  EXPECT_EQ(outcome->plaintext_len, plaintext.size());
  return out;
}

// Opens through one instance; `delivered` is what left the open (the plaintext for the
// memory instance, the bytes written or sent for the streaming ones).
struct Opened {
  EnvelopeResult<OpenedEnvelope> result;
  Bytes delivered;
};

inline Opened open_via(OpenVia via, ByteView envelope, const HybridKemSecretKey& key,
                       const AcceptedSuites& accepted, const SignerResolver& resolver) {
  Opened out{std::unexpected(EnvelopeError::truncated()), {}};
  if (via == OpenVia::kMemory) {
    out.result = open_envelope(envelope, key, accepted, resolver);
    if (out.result) out.delivered.assign(out.result->plaintext.begin(), out.result->plaintext.end());
    return out;
  }
  ScratchDir dir;
  write_file(dir / "sealed", envelope);
  switch (via) {
    case OpenVia::kToPipe: {
      auto [writer, reader] = byte_pipe();
      std::thread opener([&, w = std::move(writer)]() mutable {
        out.result = open_envelope(open_reader(dir / "sealed"), std::move(w), key, accepted,
                                   resolver);
      });
      uint8_t buffer[777];
      for (;;) {
        auto n = reader.read(buffer);
        if (!n || *n == 0) break;
        out.delivered.insert(out.delivered.end(), buffer, buffer + *n);
      }
      opener.join();
      break;
    }
    case OpenVia::kVerifyOnly:
      out.result = verify_envelope(open_reader(dir / "sealed"), key, accepted, resolver);
      break;
    case OpenVia::kToFile: {
      auto writer = FileWriter::create(dir / "plain");
      EXPECT_TRUE(writer.has_value());
      out.result = open_envelope(open_reader(dir / "sealed"), *writer, key, accepted, resolver);
      // What reached the file itself, without a flush by the test.
      writer->close();
      out.delivered = read_file_bytes(dir / "plain");
      break;
    }
    case OpenVia::kMemory:
      break;
  }
  return out;
}

}  // namespace vova::envelope_test
