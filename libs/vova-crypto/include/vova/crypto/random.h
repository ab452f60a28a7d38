// Random sources: the operating system's generator (getrandom), as a call and as a
// generator object, and SeedRng, the deterministic seed expander of FrodoKEM key generation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vova/crypto/bytes.h"
#include "vova/crypto/error.h"
#include "vova/crypto/secure.h"

namespace vova {

// Fills the buffer from the system source in one request. An empty buffer succeeds without
// asking the source. On failure the buffer's contents are unusable.
CryptoResult<void> fill_random(MutableByteView out);

template <size_t N>
CryptoResult<SecretArray<N>> random_array() {
  SecretArray<N> out;
  if (auto r = fill_random(out.span()); !r) return std::unexpected(r.error());
  return out;
}

// A source of bytes that algorithms draw from (FrodoKEM, HQC). fill returns false when the
// underlying source failed; the caller then reports RngFailure and uses none of the bytes.
class RandomGenerator {
 public:
  virtual ~RandomGenerator() = default;
  [[nodiscard]] virtual bool fill(MutableByteView out) = 0;
};

// The system source as a generator: each request goes to the source as it comes.
class SystemRng final : public RandomGenerator {
 public:
  [[nodiscard]] bool fill(MutableByteView out) override;
};

// Expands a 32-byte seed under a domain into the stream block 0 || block 1 || ..., where
// block n = labelled_hash("vova/v1/seed-rng", [domain, seed, n as u64 big-endian]). The
// bytes handed out depend only on their place in the stream, not on how requests split it.
class SeedRng final : public RandomGenerator {
 public:
  static constexpr size_t kBlockSize = 48;

  SeedRng(std::string_view domain, std::span<const uint8_t, 32> seed);
  SeedRng(const SeedRng&) = delete;
  SeedRng& operator=(const SeedRng&) = delete;
  ~SeedRng() override { wipe(); }

  [[nodiscard]] bool fill(MutableByteView out) override;
  // Zeroes the seed and the current block. Domain, counter and position are not secret.
  void wipe();

  uint64_t counter() const { return counter_; }
  size_t position() const { return position_; }
  std::span<const uint8_t, 32> seed_for_testing() const { return seed_.span(); }
  std::span<const uint8_t, kBlockSize> block_for_testing() const { return block_.span(); }

 private:
  std::string_view domain_;
  SecretArray<32> seed_;
  uint64_t counter_ = 0;
  SecretArray<kBlockSize> block_;
  size_t position_ = kBlockSize;
};

inline constexpr std::string_view kFrodoKeygenDomain = "frodokem1344shake-keygen";

}  // namespace vova
