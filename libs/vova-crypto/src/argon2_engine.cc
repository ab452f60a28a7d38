/*
 * Computes Argon2id in memory supplied by the caller, one lane after another on the calling
 * thread. argon2id_compute hashes the parameters and inputs into H0 and expands it with hash_prime
 * into the first two blocks of each lane. It then fills segments through fill_segment, slice by
 * slice in each pass. fill_segment picks each reference with reference_index and combines blocks
 * with the chosen compress build. Finally the last blocks of all lanes are XORed and stretched
 * into the key.
 */
#include "argon2_engine.h"

#include <sodium.h>

#include <algorithm>
#include <limits>

#include "little_endian.h"
#include "sodium_init.h"

namespace vova::detail {
namespace {

constexpr uint32_t kVersion = 0x13;
constexpr uint32_t kTypeArgon2id = 2;
constexpr size_t kBlockBytes = sizeof(Argon2Block);
constexpr uint32_t kSyncPoints = 4;
constexpr size_t kAddressesPerBlock = 128;

void append_le32(crypto_generichash_state& state, uint32_t v) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                            static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  crypto_generichash_update(&state, bytes, sizeof bytes);
}

// H': BLAKE2b stretched to `out.size()` bytes by chaining 64-byte hashes and keeping the
// first half of each but the last. Argon2id asks for 32 bytes (the tag) and 1024 (a block);
// lengths above 64 are multiples of 32, so the last hash is a full 64 bytes.
void hash_prime(std::span<uint8_t> out, ByteView input) {
  crypto_generichash_state state;
  const size_t first = std::min<size_t>(out.size(), crypto_generichash_BYTES_MAX);
  crypto_generichash_init(&state, nullptr, 0, first);
  append_le32(state, static_cast<uint32_t>(out.size()));
  crypto_generichash_update(&state, input.data(), input.size());
  if (out.size() <= crypto_generichash_BYTES_MAX) {
    crypto_generichash_final(&state, out.data(), out.size());
    sodium_memzero(&state, sizeof state);
    return;
  }
  uint8_t v[crypto_generichash_BYTES_MAX], next[crypto_generichash_BYTES_MAX];
  crypto_generichash_final(&state, v, sizeof v);
  size_t done = 0;
  // For 1024 bytes, the loop keeps 32 bytes from each of the first 30 hashes, at offsets 0 to 928.
  // The last full 64-byte hash then fills bytes 960 to 1023.
  for (; out.size() - done > sizeof v; done += 32) {
    std::copy_n(v, 32, out.data() + done);
    crypto_generichash(next, sizeof next, v, sizeof v, nullptr, 0);
    std::copy_n(next, sizeof next, v);
  }
  std::copy_n(v, sizeof v, out.data() + done);
  sodium_memzero(v, sizeof v);
  sodium_memzero(next, sizeof next);
  sodium_memzero(&state, sizeof state);
}

void block_from_bytes(Argon2Block& block, const uint8_t* bytes) {
  for (size_t k = 0; k < 128; ++k) block.v[k] = load_le64(bytes + 8 * k);
}

void block_to_bytes(uint8_t* bytes, const Argon2Block& block) {
  for (size_t k = 0; k < 128; ++k) store_le64(bytes + 8 * k, block.v[k]);
}

// For m_kib = 19 and p = 1, blocks is 16, lane_length is 16 and segment_length is 4.
struct Layout {
  uint32_t lanes;
  uint32_t lane_length;
  uint32_t segment_length;
  uint32_t blocks;
  uint32_t passes;
};

// The column a block refers to, given 32 pseudo-random bits: a non-uniform pick from the
// blocks already finished in the reference lane, biased towards recent ones.
uint32_t reference_index(const Layout& l, uint32_t pass, uint32_t slice, uint32_t index,
                         uint32_t j1, bool same_lane) {
  // area counts the blocks open for reference. In the own lane that is everything finished except
  // the previous block. In another lane it is only whole finished segments, one fewer when index
  // is 0.
  uint32_t area;
  if (pass == 0) {
    if (slice == 0) {
      area = index - 1;
    } else if (same_lane) {
      area = slice * l.segment_length + index - 1;
    } else {
      area = slice * l.segment_length - (index == 0 ? 1 : 0);
    }
  } else if (same_lane) {
    area = l.lane_length - l.segment_length + index - 1;
  } else {
    area = l.lane_length - l.segment_length - (index == 0 ? 1 : 0);
  }
  // Squaring j1 skews x towards small values, so relative lands near area - 1, the most recent
  // block. For example, area = 1 (pass 0, slice 0, index 2) always gives relative 0, which is
  // block 0.
  uint64_t x = (uint64_t{j1} * j1) >> 32;
  uint64_t relative = area - 1 - ((uint64_t{area} * x) >> 32);
  uint32_t start = 0;
  // After the first pass, the window starts at the segment after the current slice and wraps
  // around the lane.
  if (pass != 0 && slice != kSyncPoints - 1) start = (slice + 1) * l.segment_length;
  return static_cast<uint32_t>((start + relative) % l.lane_length);
}

void fill_segment(std::span<Argon2Block> memory, const Layout& l, Argon2Compress compress,
                  uint32_t pass, uint32_t lane, uint32_t slice) {
  // Argon2id takes its references from a counter-driven stream in the first half of the
  // first pass (resisting side channels) and from the data everywhere else.
  const bool independent = pass == 0 && slice < 2;
  Argon2Block input{}, address{};
  static const Argon2Block zero{};
  // Each call bumps the counter in word 6 and sets address to G(0, G(0, input)), giving 128 fresh
  // 64-bit words.
  auto next_addresses = [&] {
    ++input.v[6];
    compress(zero, input, address, false);
    compress(zero, address, address, false);
  };
  if (independent) {
    input.v[0] = pass;
    input.v[1] = lane;
    input.v[2] = slice;
    input.v[3] = l.blocks;
    input.v[4] = l.passes;
    input.v[5] = kTypeArgon2id;
  }
  uint32_t start = 0;
  // The first segment starts at index 2, which is not a multiple of 128, so its first address
  // block must be made here. Other independent segments make theirs at i = 0.
  if (pass == 0 && slice == 0) {
    start = 2;  // the first two blocks of a lane come from H'
    next_addresses();
  }
  size_t current = size_t{lane} * l.lane_length + size_t{slice} * l.segment_length + start;
  for (uint32_t i = start; i < l.segment_length; ++i, ++current) {
    // A lane's first block takes the lane's last block as its predecessor. This only happens after
    // the first pass, since pass 0 starts at index 2.
    const size_t previous = current % l.lane_length == 0 ? current + l.lane_length - 1
                                                         : current - 1;
    uint64_t random;
    if (independent) {
      if (i % kAddressesPerBlock == 0) next_addresses();
      random = address.v[i % kAddressesPerBlock];
    } else {
      random = memory[previous].v[0];
    }
    // The high 32 bits choose the lane, and the low 32 bits go to reference_index.
    uint32_t ref_lane = static_cast<uint32_t>((random >> 32) % l.lanes);
    // In the first slice of the first pass, other lanes hold only their two seed blocks, so the
    // reference stays in the own lane.
    if (pass == 0 && slice == 0) ref_lane = lane;
    const uint32_t ref_index = reference_index(l, pass, slice, i, static_cast<uint32_t>(random),
                                               ref_lane == lane);
    // Pass 0 writes fresh blocks; later passes XOR the new value into the old one.
    compress(memory[previous], memory[size_t{ref_lane} * l.lane_length + ref_index],
             memory[current], pass != 0);
  }
  sodium_memzero(&address, sizeof address);
}

}  // namespace

size_t argon2_block_count(Argon2Params params) {
  // Rounds m_kib down to a multiple of 4p, so every lane splits into four equal segments. For
  // example, m_kib = 1000 and p = 3 give 996 blocks.
  const uint32_t unit = kSyncPoints * params.p;
  return size_t{params.m_kib / unit} * unit;
}

CryptoResult<Argon2Key> argon2id_compute(const Argon2Input& input, Argon2Params params,
                                         std::span<Argon2Block> memory, Argon2Build build) {
  // Each length is hashed as a 32-bit little-endian prefix, so longer parts are refused.
  for (ByteView part : {input.passphrase, input.secret, input.associated}) {
    if (part.size() > std::numeric_limits<uint32_t>::max()) {
      return std::unexpected(CryptoError::key_derivation_failed());
    }
  }
  ensure_sodium();
  const auto blocks = static_cast<uint32_t>(argon2_block_count(params));
  const Layout l{params.p, blocks / params.p, blocks / params.p / kSyncPoints, blocks, params.t};
  // The span must hold at least l.blocks blocks. Any blocks beyond that are left untouched.
  memory = memory.first(l.blocks);
  const Argon2Compress compress = argon2_compress_for(build);

  uint8_t h0[crypto_generichash_BYTES_MAX + 8];
  {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    const uint32_t tag_bytes = Argon2Key::size();
    // H0 takes the requested m_kib, not the rounded block count.
    for (uint32_t v : {params.p, tag_bytes, params.m_kib, params.t, kVersion, kTypeArgon2id}) {
      append_le32(state, v);
    }
    const ByteView salt = input.salt;
    for (ByteView part : {input.passphrase, salt, input.secret, input.associated}) {
      append_le32(state, static_cast<uint32_t>(part.size()));
      crypto_generichash_update(&state, part.data(), part.size());
    }
    crypto_generichash_final(&state, h0, crypto_generichash_BYTES_MAX);
    sodium_memzero(&state, sizeof state);
  }

  uint8_t bytes[kBlockBytes];
  for (uint32_t lane = 0; lane < l.lanes; ++lane) {
    for (uint32_t column = 0; column < 2; ++column) {
      // The 8 bytes after H0 hold the column and then the lane, each as 32-bit little-endian.
      store_le64(h0 + 64, uint64_t{column} | uint64_t{lane} << 32);
      hash_prime(bytes, ByteView(h0, sizeof h0));
      block_from_bytes(memory[size_t{lane} * l.lane_length + column], bytes);
    }
  }
  sodium_memzero(h0, sizeof h0);

  for (uint32_t pass = 0; pass < l.passes; ++pass) {
    // Every lane finishes a slice before any lane starts the next. This keeps references into
    // other lanes within finished segments.
    for (uint32_t slice = 0; slice < kSyncPoints; ++slice) {
      for (uint32_t lane = 0; lane < l.lanes; ++lane) {
        fill_segment(memory, l, compress, pass, lane, slice);
      }
    }
  }

  Argon2Block last = memory[l.lane_length - 1];
  for (uint32_t lane = 1; lane < l.lanes; ++lane) {
    const Argon2Block& other = memory[size_t{lane} * l.lane_length + l.lane_length - 1];
    for (size_t k = 0; k < 128; ++k) last.v[k] ^= other.v[k];
  }
  block_to_bytes(bytes, last);
  Argon2Key out;
  hash_prime(out.span(), ByteView(bytes, sizeof bytes));
  sodium_memzero(bytes, sizeof bytes);
  sodium_memzero(&last, sizeof last);
  return out;
}

}  // namespace vova::detail
