/*
 * Routes every polynomial operation except poly_add to the kernel set returned by
 * ml_kem_kernels(), so callers never choose a build themselves. The two samplers build SpongeJob
 * lists and pass them to run_sponges_x4, so all streams of one call share four-way permutations,
 * then turn the squeezed bytes into coefficients through the same kernels. sample_ntt draws three
 * SHAKE128 blocks per matrix entry in the shared pass and falls back to a one-way sponge only for
 * an entry that still lacks coefficients. NoiseSampler splits noise generation into building jobs
 * and finishing, so that a caller can run its hashes together with others.
 */
#include "pq/ml_kem_poly.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pq/ml_kem_kernels.h"
#include "vova/crypto/bytes.h"
#include "vova/crypto/keccak.h"
#include "vova/crypto/secure.h"

namespace vova::pq::ml_kem_internal {

void poly_ntt(Poly& p) { ml_kem_kernels().ntt(p); }
void poly_invntt_tomont(Poly& p) { ml_kem_kernels().invntt_tomont(p); }
void poly_mulcache(PolyCache& cache, const Poly& b) { ml_kem_kernels().mulcache(cache, b); }

// K reaches the kernel as a run-time count, and a.data() gives it the row pointers; only K = 3 and
// 4 are instantiated below.
template <int K>
void poly_basemul_acc(Poly& r, const std::array<const Poly*, K>& a, const Poly (&b)[K],
                      const PolyCache (&bc)[K]) {
  ml_kem_kernels().basemul_acc(r, a.data(), b, bc, K);
}

void poly_reduce(Poly& p) { ml_kem_kernels().reduce(p); }
void poly_tomont(Poly& p) { ml_kem_kernels().tomont(p); }

// Plain int16_t addition with no reduction, so the caller must keep each sum in range: two inputs
// in (-q, q) give a sum in (-6658, 6658).
void poly_add(Poly& r, const Poly& a) {
  for (int i = 0; i < kN; ++i) r.c[i] = static_cast<int16_t>(r.c[i] + a.c[i]);
}

void poly_tobytes(uint8_t out[kPolyBytes], const Poly& p) { ml_kem_kernels().tobytes(out, p); }
void poly_frombytes(Poly& p, const uint8_t in[kPolyBytes]) { ml_kem_kernels().frombytes(p, in); }

// pack_width_index(D) picks the slot in the compress table, and the static_assert rejects at
// compile time any D that has no kernel.
template <int D>
void poly_compress(uint8_t* out, const Poly& p) {
  static_assert(pack_width_index(D) >= 0 && pack_width_index(D) < kCompressWidthCount);
  ml_kem_kernels().compress[pack_width_index(D)](out, p);
}

template <int D>
void poly_decompress(Poly& p, const uint8_t* in) {
  static_assert(pack_width_index(D) >= 0 && pack_width_index(D) < kCompressWidthCount);
  ml_kem_kernels().decompress[pack_width_index(D)](p, in);
}

// ---------------------------------------------------------------------------------------
// Sampling: every stream of one call runs on the four-way sponges together.

namespace {

// SampleNTT's output taken at once: enough for 256 coefficients almost always (336
// candidates, each below q with probability 0.81).
constexpr size_t kMatrixBytes = 3 * Shake128::kRate;
// Enough for a 4×4 matrix, the largest k here; with kMaxAlongside the job array holds at most 26
// jobs, under kMaxSpongeJobs.
constexpr int kMaxMatrixEntries = 16;

// The rare polynomial that needs more: the same stream again, one-way, past the bytes
// already used.
void finish_sample_ntt(Poly& p, int ctr, const uint8_t seed[kSymBytes + 2]) {
  // Rebuilds the entry's stream from its 34-byte seed, because the four-way pass keeps no sponge
  // state to continue from.
  Shake128 xof;
  xof.absorb(ByteView(seed, kSymBytes + 2));
  uint8_t buf[kMatrixBytes];
  // Squeezes and discards the three blocks the shared pass already consumed, so the loop continues
  // from the first unused byte.
  xof.squeeze_blocks(buf);
  while (ctr < kN) {
    xof.squeeze_blocks(MutableByteView(buf, Shake128::kRate));
    // ctr counts coefficients filled so far; rej_uniform writes at most kN - ctr more, starting at
    // p.c + ctr, and returns how many it accepted.
    ctr += ml_kem_kernels().rej_uniform(p.c + ctr, kN - ctr, buf, Shake128::kRate);
  }
}

}  // namespace

void sample_ntt(const MatrixEntry* entries, int n, const uint8_t rho[kSymBytes],
                std::span<const SpongeJob> alongside) {
  // Aborts rather than overrun the fixed stack arrays sized by these limits.
  if (n > kMaxMatrixEntries || alongside.size() > kMaxAlongside) std::abort();
  uint8_t seeds[kMaxMatrixEntries][kSymBytes + 2];
  alignas(32) uint8_t bufs[kMaxMatrixEntries][kMatrixBytes];
  SpongeJob jobs[kMaxAlongside + kMaxMatrixEntries];
  // Alongside jobs go first, and matrix job i sits at index first + i.
  const size_t first = std::copy(alongside.begin(), alongside.end(), jobs) - jobs;
  for (int i = 0; i < n; ++i) {
    std::memcpy(seeds[i], rho, kSymBytes);
    seeds[i][kSymBytes] = entries[i].x;
    seeds[i][kSymBytes + 1] = entries[i].y;
    // Each seed is ρ || x || y, 34 bytes, and each job squeezes kMatrixBytes (504) bytes into its
    // own buffer.
    jobs[first + i] = {kShake128Rate, kShakeDomain, ByteView(seeds[i], sizeof(seeds[i])),
                       MutableByteView(bufs[i], kMatrixBytes)};
  }
  // After this call every alongside output and every bufs[i] is filled.
  run_sponges_x4(std::span<const SpongeJob>(jobs, first + n));
  const MlKemKernels& kernels = ml_kem_kernels();
  for (int i = 0; i < n; ++i) {
    Poly& p = *entries[i].poly;
    // Fewer than kN accepted means 504 bytes gave too few candidates below q, and only that entry
    // takes the slow path.
    const int ctr = kernels.rej_uniform(p.c, kN, bufs[i], kMatrixBytes);
    if (ctr < kN) finish_sample_ntt(p, ctr, seeds[i]);
  }
}

NoiseSampler::NoiseSampler(Poly* const* polys, int n, const uint8_t seed[kSymBytes],
                           uint8_t first_nonce)
    : polys_(polys), n_(n) {
  // Aborts instead of overrunning in_, out_ and jobs_, each sized for kMaxPolys.
  if (n > kMaxPolys) std::abort();
  for (int i = 0; i < n; ++i) {
    std::memcpy(in_[i], seed, kSymBytes);
    // The nonce is one byte and wraps past 255.
    in_[i][kSymBytes] = static_cast<uint8_t>(first_nonce + i);
    // Each output is 2·kN/4 = 128 bytes, the PRF output length that cbd_eta2 reads for one
    // polynomial.
    jobs_[i] = {kShake256Rate, kShakeDomain, ByteView(in_[i], sizeof(in_[i])),
                MutableByteView(out_[i], sizeof(out_[i]))};
  }
}

// The seed copies and the PRF outputs come from the caller's secret seed, so both are wiped.
NoiseSampler::~NoiseSampler() {
  secure_wipe(in_, sizeof(in_));
  secure_wipe(out_, sizeof(out_));
}

// Valid only after the jobs from jobs() have run; before that out_ holds no hash output.
void NoiseSampler::finish() {
  const MlKemKernels& kernels = ml_kem_kernels();
  for (int i = 0; i < n_; ++i) kernels.cbd_eta2(*polys_[i], out_[i]);
}

// Builds the jobs, runs only them, and finishes before the sampler's wipe on return.
void poly_getnoise_eta2(Poly* const* polys, int n, const uint8_t seed[kSymBytes],
                        uint8_t first_nonce) {
  NoiseSampler noise(polys, n, seed, first_nonce);
  run_sponges_x4(noise.jobs());
  noise.finish();
}

// Only these K and D values are compiled; any other value used elsewhere fails to link.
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
