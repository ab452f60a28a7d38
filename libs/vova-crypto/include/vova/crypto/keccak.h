// Keccak-f[1600] and the FIPS 202 functions built on it: SHA3-256, SHA3-512, SHAKE128 and
// SHAKE256, all incremental. Every post-quantum algorithm of the core hashes through here.
// Our own because OpenSSL 3.0 returns wrong bytes on a second squeeze of one SHAKE context.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "vova/crypto/bytes.h"

namespace vova {

// The permutation, on 25 lanes in the standard order (lane x + 5y, little-endian bytes).
void keccak_f1600(uint64_t state[25]);

// A Keccak sponge: absorb any number of times, then squeeze any number of times; the
// output stream does not depend on how absorbs or squeezes are split. The state is wiped
// on destruction and on reset, since it holds whatever secret was absorbed.
class KeccakSponge {
 public:
  KeccakSponge(size_t rate_bytes, uint8_t domain_bits);
  KeccakSponge(const KeccakSponge&) = default;
  KeccakSponge& operator=(const KeccakSponge&) = default;
  ~KeccakSponge();

  // Absorbing after the first squeeze is a programming error and aborts.
  void absorb(ByteView data);
  void squeeze(MutableByteView out);
  // Squeezes whole rate-sized blocks straight from the state; out.size() must be a
  // multiple of the rate and nothing may have been squeezed before in a partial block.
  void squeeze_blocks(MutableByteView out);
  void reset();

  size_t rate() const { return rate_; }

 private:
  void pad();

  uint64_t state_[25];
  size_t rate_;
  size_t offset_;  // bytes absorbed into, or squeezed from, the current block
  uint8_t domain_bits_;
  bool squeezing_;
};

class Shake128 : public KeccakSponge {
 public:
  static constexpr size_t kRate = 168;
  Shake128() : KeccakSponge(kRate, 0x1f) {}
};

class Shake256 : public KeccakSponge {
 public:
  static constexpr size_t kRate = 136;
  Shake256() : KeccakSponge(kRate, 0x1f) {}
};

class Sha3_256 : public KeccakSponge {
 public:
  static constexpr size_t kDigestSize = 32;
  Sha3_256() : KeccakSponge(136, 0x06) {}
  std::array<uint8_t, kDigestSize> finish();
};

class Sha3_512 : public KeccakSponge {
 public:
  static constexpr size_t kDigestSize = 64;
  Sha3_512() : KeccakSponge(72, 0x06) {}
  std::array<uint8_t, kDigestSize> finish();
};

std::array<uint8_t, 32> sha3_256(ByteView data);
std::array<uint8_t, 64> sha3_512(ByteView data);
void shake128(ByteView data, MutableByteView out);
void shake256(ByteView data, MutableByteView out);

}  // namespace vova
