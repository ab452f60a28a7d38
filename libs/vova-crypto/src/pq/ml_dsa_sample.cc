#include "pq/ml_dsa_sample.h"

#include <algorithm>

#include "pq/ml_dsa_pack.h"
#include "vova/crypto/keccak.h"
#include "vova/crypto/secure.h"

namespace vova::pq {
namespace {

inline int32_t triple_at(const uint8_t* p) {
  return p[0] | (p[1] << 8) | ((p[2] & 0x7f) << 16);
}

// Rejection sampling of uniform coefficients mod q from 23-bit little-endian triples.
// The stream is public (it comes from rho), so the data-dependent loop leaks nothing.
void sample_uniform(Shake128& xof, Poly& out) {
  constexpr size_t kFirstBlocks = 5;  // 840 bytes: enough for 256 coefficients nearly always
  uint8_t buffer[kFirstBlocks * Shake128::kRate];
  xof.squeeze_blocks(buffer);

  // Three times in four no triple of the first 256 is rejected: decode them all, then
  // compact only from the first rejected one.
  int32_t rejected = 0;
  for (int i = 0; i < kMlDsaN; ++i) {
    out.c[i] = triple_at(buffer + 3 * i);
    rejected |= (kMlDsaQ - 1 - out.c[i]) >> 31;
  }
  if (!rejected) return;
  int count = 0;
  while (out.c[count] < kMlDsaQ) ++count;

  size_t available = sizeof(buffer);
  size_t pos = 3 * static_cast<size_t>(count);
  for (;;) {
    // The rate is a multiple of 3, so no triple spans two squeezes.
    for (; pos < available && count < kMlDsaN; pos += 3) {
      const int32_t t = triple_at(buffer + pos);
      out.c[count] = t;  // overwritten unless accepted
      count += t < kMlDsaQ;
    }
    if (count == kMlDsaN) return;
    xof.squeeze_blocks(MutableByteView(buffer, Shake128::kRate));
    available = Shake128::kRate;
    pos = 0;
  }
}

// Rejection sampling of coefficients in [-eta, eta] from half-bytes. The branch on
// acceptance follows the secret stream, but which half-bytes were rejected says nothing
// about the accepted ones (the stream is uniform), so it leaks nothing about s1 or s2.
void sample_bounded(int eta, Shake256& xof, Poly& out) {
  uint8_t block[Shake256::kRate];
  int count = 0;
  while (count < kMlDsaN) {
    xof.squeeze_blocks(block);
    for (size_t i = 0; i < sizeof(block) && count < kMlDsaN; ++i) {
      const int32_t halves[2] = {block[i] & 0x0f, block[i] >> 4};
      for (int32_t b : halves) {
        if (count == kMlDsaN) break;
        if (eta == 2 && b < 15) {
          out.c[count++] = 2 - (b - 5 * ((b * 205) >> 10));  // 2 - (b mod 5) without division
        } else if (eta == 4 && b < 9) {
          out.c[count++] = 4 - b;
        }
      }
    }
  }
  secure_wipe(block, sizeof(block));
}

}  // namespace

void expand_matrix(const MlDsaParams& params, const uint8_t rho[kMlDsaRhoSize], PolyMatrix& a) {
  uint8_t seed[kMlDsaRhoSize + 2];
  std::copy(rho, rho + kMlDsaRhoSize, seed);
  Shake128 xof;
  for (int r = 0; r < params.k; ++r) {
    for (int s = 0; s < params.l; ++s) {
      seed[kMlDsaRhoSize] = static_cast<uint8_t>(s);
      seed[kMlDsaRhoSize + 1] = static_cast<uint8_t>(r);
      xof.reset();
      xof.absorb(seed);
      sample_uniform(xof, a[r][s]);
    }
  }
}

void expand_secrets(const MlDsaParams& params, const uint8_t rho_prime[64], PolyVecL& s1,
                    PolyVecK& s2) {
  uint8_t suffix[2] = {0, 0};
  Shake256 xof;
  for (int r = 0; r < params.l + params.k; ++r) {
    suffix[0] = static_cast<uint8_t>(r);
    xof.reset();
    xof.absorb(ByteView(rho_prime, 64));
    xof.absorb(suffix);
    sample_bounded(params.eta, xof, r < params.l ? s1[r] : s2[r - params.l]);
  }
}

void expand_mask(const MlDsaParams& params, const uint8_t rho_second[64], uint16_t kappa,
                 PolyVecL& y) {
  constexpr size_t kBlocks = (kMlDsaZPolySize + Shake256::kRate - 1) / Shake256::kRate;
  uint8_t stream[kBlocks * Shake256::kRate];
  Shake256 xof;
  for (int r = 0; r < params.l; ++r) {
    const uint16_t counter = static_cast<uint16_t>(kappa + r);
    const uint8_t suffix[2] = {static_cast<uint8_t>(counter), static_cast<uint8_t>(counter >> 8)};
    xof.reset();
    xof.absorb(ByteView(rho_second, 64));
    xof.absorb(suffix);
    xof.squeeze_blocks(stream);
    unpack_z(stream, y[r]);
  }
  secure_wipe(stream, sizeof(stream));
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
