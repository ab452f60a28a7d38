#include "pq/ml_kem_poly.h"

#include <cstring>

#include "pq/ml_kem_kernels.h"
#include "shake_x4.h"
#include "vova/crypto/bytes.h"
#include "vova/crypto/keccak.h"
#include "vova/crypto/secure.h"

namespace vova::pq::ml_kem_internal {

void poly_ntt(Poly& p) { ml_kem_kernels().ntt(p); }
void poly_invntt_tomont(Poly& p) { ml_kem_kernels().invntt_tomont(p); }
void poly_mulcache(PolyCache& cache, const Poly& b) { ml_kem_kernels().mulcache(cache, b); }

template <int K>
void poly_basemul_acc(Poly& r, const std::array<const Poly*, K>& a, const Poly (&b)[K],
                      const PolyCache (&bc)[K]) {
  ml_kem_kernels().basemul_acc(r, a.data(), b, bc, K);
}

void poly_reduce(Poly& p) { ml_kem_kernels().reduce(p); }
void poly_tomont(Poly& p) { ml_kem_kernels().tomont(p); }

void poly_add(Poly& r, const Poly& a) {
  for (int i = 0; i < kN; ++i) r.c[i] = static_cast<int16_t>(r.c[i] + a.c[i]);
}

void poly_tobytes(uint8_t out[kPolyBytes], const Poly& p) { ml_kem_kernels().tobytes(out, p); }
void poly_frombytes(Poly& p, const uint8_t in[kPolyBytes]) { ml_kem_kernels().frombytes(p, in); }

template <int D>
void poly_compress(uint8_t* out, const Poly& p) {
  ml_kem_kernels().compress[pack_width_index(D)](out, p);
}

template <int D>
void poly_decompress(Poly& p, const uint8_t* in) {
  ml_kem_kernels().decompress[pack_width_index(D)](p, in);
}

// ---------------------------------------------------------------------------------------
// Sampling, four polynomials per permutation batch. A batch with fewer than four uses
// repeats of its first input in the spare slots and drops their output.

namespace {

constexpr int kWays = 4;

// SampleNTT's output blocks taken at once: enough for 256 coefficients almost always
// (336 candidates, each below q with probability 0.81).
constexpr size_t kMatrixBlocks = 3;
constexpr size_t kMatrixBytes = kMatrixBlocks * Shake128::kRate;

// The rare polynomial that needs more: the same stream again, one-way, past the blocks
// already used.
void finish_sample_ntt(Poly& p, int ctr, const uint8_t seed[kSymBytes + 2]) {
  Shake128 xof;
  xof.absorb(ByteView(seed, kSymBytes + 2));
  uint8_t buf[kMatrixBytes];
  xof.squeeze_blocks(buf);
  while (ctr < kN) {
    xof.squeeze_blocks(MutableByteView(buf, Shake128::kRate));
    ctr += ml_kem_kernels().rej_uniform(p.c + ctr, kN - ctr, buf, Shake128::kRate);
  }
}

}  // namespace

void sample_ntt(const MatrixEntry* entries, int n, const uint8_t rho[kSymBytes]) {
  const MlKemKernels& kernels = ml_kem_kernels();
  for (int first = 0; first < n; first += kWays) {
    const int count = std::min(kWays, n - first);
    uint8_t seeds[kWays][kSymBytes + 2];
    alignas(32) uint8_t bufs[kWays][kMatrixBytes];
    std::array<const uint8_t*, kWays> inputs;
    std::array<uint8_t*, kWays> outputs;
    for (int w = 0; w < kWays; ++w) {
      const MatrixEntry& e = entries[first + (w < count ? w : 0)];
      std::memcpy(seeds[w], rho, kSymBytes);
      seeds[w][kSymBytes] = e.x;
      seeds[w][kSymBytes + 1] = e.y;
      inputs[w] = seeds[w];
      outputs[w] = bufs[w];
    }
    shake128_x4(inputs, sizeof(seeds[0]), outputs, kMatrixBlocks);
    for (int w = 0; w < count; ++w) {
      Poly& p = *entries[first + w].poly;
      const int ctr = kernels.rej_uniform(p.c, kN, bufs[w], kMatrixBytes);
      if (ctr < kN) finish_sample_ntt(p, ctr, seeds[w]);
    }
  }
}

void poly_getnoise_eta2(Poly* const* polys, int n, const uint8_t seed[kSymBytes],
                        uint8_t first_nonce) {
  static_assert(Shake256::kRate >= 2 * kN / 4, "one block holds PRF_2's 128 bytes");
  const MlKemKernels& kernels = ml_kem_kernels();
  for (int first = 0; first < n; first += kWays) {
    const int count = std::min(kWays, n - first);
    struct Work {
      uint8_t in[kWays][kSymBytes + 1];
      uint8_t out[kWays][Shake256::kRate];
    } w;
    ScopedWipe wipe(w);
    std::array<const uint8_t*, kWays> inputs;
    std::array<uint8_t*, kWays> outputs;
    for (int i = 0; i < kWays; ++i) {
      std::memcpy(w.in[i], seed, kSymBytes);
      w.in[i][kSymBytes] = static_cast<uint8_t>(first_nonce + first + (i < count ? i : 0));
      inputs[i] = w.in[i];
      outputs[i] = w.out[i];
    }
    shake256_x4(inputs, sizeof(w.in[0]), outputs, 1);
    for (int i = 0; i < count; ++i) kernels.cbd_eta2(*polys[first + i], w.out[i]);
  }
}

template void poly_basemul_acc<3>(Poly&, const std::array<const Poly*, 3>&, const Poly (&)[3],
                                  const PolyCache (&)[3]);
template void poly_basemul_acc<4>(Poly&, const std::array<const Poly*, 4>&, const Poly (&)[4],
                                  const PolyCache (&)[4]);
template void poly_compress<1>(uint8_t*, const Poly&);
template void poly_compress<4>(uint8_t*, const Poly&);
template void poly_compress<5>(uint8_t*, const Poly&);
template void poly_compress<10>(uint8_t*, const Poly&);
template void poly_compress<11>(uint8_t*, const Poly&);
template void poly_decompress<1>(Poly&, const uint8_t*);
template void poly_decompress<4>(Poly&, const uint8_t*);
template void poly_decompress<5>(Poly&, const uint8_t*);
template void poly_decompress<10>(Poly&, const uint8_t*);
template void poly_decompress<11>(Poly&, const uint8_t*);

}  // namespace vova::pq::ml_kem_internal
