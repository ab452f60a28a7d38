#include "pq/ml_dsa_sample.h"

#include <algorithm>

#include "keccak4x.h"
#include "pq/ml_dsa_kernels.h"
#include "pq/ml_dsa_pack.h"
#include "pq/ml_kem_sponge_x4.h"
#include "vova/crypto/keccak.h"
#include "vova/crypto/secure.h"

namespace vova::pq {
namespace {

using ml_kem_internal::kMaxSpongeJobs;
using ml_kem_internal::kShakeDomain;
using ml_kem_internal::SpongeJob;

constexpr size_t kMatrixSeedSize = kMlDsaRhoSize + 2;  // rho || column || row
constexpr size_t kStreamSeedSize = 64 + 2;             // rho' or rho'' || 16-bit index
// Output per polynomial in the four-way form. 840 bytes hold 256 uniform coefficients but
// for a vanishing fraction of seeds; 272 bytes are 544 half-bytes, enough for 256
// coefficients in [-2, 2] always and in [-4, 4] but about once in 10^5. A polynomial whose
// stream runs short is drawn again one way, from the same seed, so it gets the same
// coefficients.
constexpr size_t kMatrixBlocks = 5;
constexpr size_t kSecretBlocks = 2;
constexpr size_t kMaskBlocks = (kMlDsaZPolySize + Shake256::kRate - 1) / Shake256::kRate;

std::atomic<MlDsaSampling>& active_sampling() {
  static std::atomic<MlDsaSampling> sampling{
      keccak_x4_build_available(KeccakX4Build::kAvx2) ? MlDsaSampling::kFourWay
                                                      : MlDsaSampling::kOneWay};
  return sampling;
}

inline int32_t triple_at(const uint8_t* p) {
  return p[0] | (p[1] << 8) | ((p[2] & 0x7f) << 16);
}

int take_bounded(int eta, ByteView bytes, int count, Poly& out) {
  return ml_dsa_kernels().take_bounded(eta, bytes.data(), bytes.size(), count, out);
}

void uniform_one_way(const uint8_t seed[kMatrixSeedSize], Poly& out) {
  Shake128 xof;
  xof.absorb(ByteView(seed, kMatrixSeedSize));
  uint8_t buffer[kMatrixBlocks * Shake128::kRate];
  xof.squeeze_blocks(buffer);
  int count = ml_dsa_kernels().take_uniform(buffer, sizeof(buffer), 0, out);
  // The rate is a multiple of 3, so no triple spans two squeezes.
  while (count < kMlDsaN) {
    const MutableByteView block(buffer, Shake128::kRate);
    xof.squeeze_blocks(block);
    count = ml_dsa_kernels().take_uniform(block.data(), block.size(), count, out);
  }
}

void bounded_one_way(int eta, const uint8_t seed[kStreamSeedSize], Poly& out) {
  Shake256 xof;
  xof.absorb(ByteView(seed, kStreamSeedSize));
  uint8_t block[Shake256::kRate];
  int count = 0;
  while (count < kMlDsaN) {
    xof.squeeze_blocks(block);
    count = take_bounded(eta, block, count, out);
  }
  secure_wipe(block, sizeof(block));
}

void mask_one_way(const uint8_t seed[kStreamSeedSize], Poly& out) {
  Shake256 xof;
  xof.absorb(ByteView(seed, kStreamSeedSize));
  uint8_t stream[kMaskBlocks * Shake256::kRate];
  xof.squeeze_blocks(stream);
  unpack_z(stream, out);
  secure_wipe(stream, sizeof(stream));
}

// SHAKE (of `rate`) of each of the `count` inputs of `input_size` bytes laid end to end,
// `output_size` bytes each into `outputs`, four hashes per permutation; `extra`, when given,
// runs in the last batch.
void shake_four_way(size_t rate, const uint8_t* inputs, size_t input_size, size_t count,
                    uint8_t* outputs, size_t output_size, const SpongeJob* extra = nullptr) {
  SpongeJob jobs[kMaxSpongeJobs];
  for (size_t first = 0; first < count || extra != nullptr; first += kMaxSpongeJobs) {
    size_t n = std::min(kMaxSpongeJobs, count - std::min(first, count));
    for (size_t i = 0; i < n; ++i) {
      jobs[i] = SpongeJob{rate, kShakeDomain,
                          ByteView(inputs + (first + i) * input_size, input_size),
                          MutableByteView(outputs + (first + i) * output_size, output_size)};
    }
    if (extra != nullptr && first + n == count && n < kMaxSpongeJobs) {
      jobs[n++] = *extra;
      extra = nullptr;
    }
    ml_kem_internal::run_sponges_x4(std::span<const SpongeJob>(jobs, n));
  }
}

// The seed of each polynomial of a stream: `key` (64 bytes) and the 16-bit index
// first + i, little-endian.
void stream_seeds(const uint8_t key[64], int count, uint16_t first,
                  uint8_t (*seeds)[kStreamSeedSize]) {
  for (int i = 0; i < count; ++i) {
    const uint16_t index = static_cast<uint16_t>(first + i);
    std::copy(key, key + 64, seeds[i]);
    seeds[i][64] = static_cast<uint8_t>(index);
    seeds[i][65] = static_cast<uint8_t>(index >> 8);
  }
}

}  // namespace

// The stream is public (it comes from rho), so the data-dependent loop leaks nothing.
int take_uniform_portable(const uint8_t* bytes, size_t size, int count, Poly& out) {
  size_t pos = 0;
  if (count == 0 && size >= 3 * kMlDsaN) {
    // Three times in four no triple of the first 256 is rejected: decode them all, then
    // compact only from the first rejected one.
    int32_t rejected = 0;
    for (int i = 0; i < kMlDsaN; ++i) {
      out.c[i] = triple_at(bytes + 3 * i);
      rejected |= (kMlDsaQ - 1 - out.c[i]) >> 31;
    }
    if (!rejected) return kMlDsaN;
    while (out.c[count] < kMlDsaQ) ++count;
    pos = 3 * static_cast<size_t>(count);
  }
  for (; pos + 3 <= size && count < kMlDsaN; pos += 3) {
    const int32_t t = triple_at(bytes + pos);
    out.c[count] = t;  // overwritten unless accepted
    count += t < kMlDsaQ;
  }
  return count;
}

// The branch on acceptance follows the secret stream, but which half-bytes were rejected
// says nothing about the accepted ones (the stream is uniform), so it leaks nothing about s1
// or s2.
int take_bounded_portable(int eta, const uint8_t* bytes, size_t size, int count, Poly& out) {
  for (size_t i = 0; i < size && count < kMlDsaN; ++i) {
    const int32_t halves[2] = {bytes[i] & 0x0f, bytes[i] >> 4};
    for (int32_t b : halves) {
      if (count == kMlDsaN) break;
      if (eta == 2 && b < 15) {
        out.c[count++] = 2 - (b - 5 * ((b * 205) >> 10));  // 2 - (b mod 5) without division
      } else if (eta == 4 && b < 9) {
        out.c[count++] = 4 - b;
      }
    }
  }
  return count;
}

MlDsaSampling ml_dsa_sampling() { return active_sampling().load(std::memory_order_relaxed); }

ScopedMlDsaSampling::ScopedMlDsaSampling(MlDsaSampling sampling)
    : previous_(active_sampling().exchange(sampling)) {}

ScopedMlDsaSampling::~ScopedMlDsaSampling() { active_sampling().store(previous_); }

void expand_matrix(const MlDsaParams& params, const uint8_t rho[kMlDsaRhoSize], PolyMatrix& a,
                   ByteView also_hash, MutableByteView also_hash_out) {
  constexpr int kMax = kMlDsaMaxK * kMlDsaMaxL;
  uint8_t seeds[kMax][kMatrixSeedSize];
  const int count = params.k * params.l;
  for (int i = 0; i < count; ++i) {
    std::copy(rho, rho + kMlDsaRhoSize, seeds[i]);
    seeds[i][kMlDsaRhoSize] = static_cast<uint8_t>(i % params.l);      // column
    seeds[i][kMlDsaRhoSize + 1] = static_cast<uint8_t>(i / params.l);  // row
  }
  auto poly = [&](int i) -> Poly& { return a[i / params.l][i % params.l]; };
  if (ml_dsa_sampling() == MlDsaSampling::kOneWay) {
    for (int i = 0; i < count; ++i) uniform_one_way(seeds[i], poly(i));
    if (!also_hash_out.empty()) shake256(also_hash, also_hash_out);
    return;
  }
  constexpr size_t kStream = kMatrixBlocks * Shake128::kRate;
  uint8_t streams[kMax][kStream];
  const SpongeJob also{Shake256::kRate, kShakeDomain, also_hash, also_hash_out};
  shake_four_way(Shake128::kRate, seeds[0], kMatrixSeedSize, count, streams[0], kStream,
                 also_hash_out.empty() ? nullptr : &also);
  for (int i = 0; i < count; ++i) {
    if (ml_dsa_kernels().take_uniform(streams[i], kStream, 0, poly(i)) < kMlDsaN) {
      uniform_one_way(seeds[i], poly(i));
    }
  }
}

void expand_secrets(const MlDsaParams& params, const uint8_t rho_prime[64], PolyVecL& s1,
                    PolyVecK& s2) {
  constexpr int kMax = kMlDsaMaxK + kMlDsaMaxL;
  uint8_t seeds[kMax][kStreamSeedSize];
  const int count = params.l + params.k;
  stream_seeds(rho_prime, count, 0, seeds);
  auto poly = [&](int i) -> Poly& { return i < params.l ? s1[i] : s2[i - params.l]; };
  if (ml_dsa_sampling() == MlDsaSampling::kOneWay) {
    for (int i = 0; i < count; ++i) bounded_one_way(params.eta, seeds[i], poly(i));
  } else {
    constexpr size_t kStream = kSecretBlocks * Shake256::kRate;
    uint8_t streams[kMax][kStream];
    shake_four_way(Shake256::kRate, seeds[0], kStreamSeedSize, count, streams[0], kStream);
    for (int i = 0; i < count; ++i) {
      if (take_bounded(params.eta, streams[i], 0, poly(i)) < kMlDsaN) {
        bounded_one_way(params.eta, seeds[i], poly(i));
      }
    }
    secure_wipe(streams, sizeof(streams));
  }
  secure_wipe(seeds, sizeof(seeds));
}

void expand_mask(const MlDsaParams& params, const uint8_t rho_second[64], uint16_t kappa,
                 PolyVecL& y) {
  uint8_t seeds[kMlDsaMaxL][kStreamSeedSize];
  stream_seeds(rho_second, params.l, kappa, seeds);
  if (ml_dsa_sampling() == MlDsaSampling::kOneWay) {
    for (int r = 0; r < params.l; ++r) mask_one_way(seeds[r], y[r]);
  } else {
    constexpr size_t kStream = kMaskBlocks * Shake256::kRate;
    uint8_t streams[kMlDsaMaxL][kStream];
    shake_four_way(Shake256::kRate, seeds[0], kStreamSeedSize, params.l, streams[0], kStream);
    for (int r = 0; r < params.l; ++r) unpack_z(streams[r], y[r]);
    secure_wipe(streams, sizeof(streams));
  }
  secure_wipe(seeds, sizeof(seeds));
}

void sample_in_ball(const MlDsaParams& params, ByteView challenge, Poly& c) {
  uint8_t block[Shake256::kRate];
  Shake256 xof;
  xof.absorb(challenge);
  xof.squeeze_blocks(block);
  uint64_t signs = 0;
  for (int i = 0; i < 8; ++i) signs |= uint64_t{block[i]} << (8 * i);
  size_t pos = 8;

  for (int i = 0; i < kMlDsaN; ++i) c.c[i] = 0;
  for (int i = kMlDsaN - params.tau; i < kMlDsaN; ++i) {
    int j;
    do {
      if (pos == sizeof(block)) {
        xof.squeeze_blocks(block);
        pos = 0;
      }
      j = block[pos++];
    } while (j > i);
    c.c[i] = c.c[j];
    c.c[j] = 1 - 2 * static_cast<int32_t>(signs & 1);
    signs >>= 1;
  }
}

}  // namespace vova::pq
