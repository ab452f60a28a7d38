// Polynomial arithmetic of ML-KEM over Z_q[X]/(X^256 + 1), q = 3329: the NTT, products in
// the NTT domain, the byte forms (ByteEncode/ByteDecode, Compress/Decompress) and the two
// samplers. Coefficients are signed 16-bit values; each function states the range it takes
// and gives. Nothing here branches on or indexes by coefficient values, except the
// rejection sampler, which only ever sees public data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "pq/ml_kem_sponge_x4.h"

namespace vova::pq::ml_kem_internal {

inline constexpr int kN = 256;
inline constexpr int16_t kQ = 3329;
inline constexpr size_t kPolyBytes = 384;  // ByteEncode12 of one polynomial
inline constexpr size_t kSymBytes = 32;    // seeds, messages, hashes

struct alignas(32) Poly {
  int16_t c[kN];
};

// The products b1·ζ and b3·(-ζ) of each coefficient pair of a polynomial b in the NTT
// domain, at the odd positions (the even ones hold zero), computed once for a b that is
// multiplied by several others.
struct alignas(32) PolyCache {
  int16_t c[kN];
};

// Forward NTT, in place; input |a| < q, output reduced to centred representatives.
void poly_ntt(Poly& p);
// Inverse NTT with the factor 2^16 (Montgomery) folded in; input |a| < q, output |a| < q.
void poly_invntt_tomont(Poly& p);

void poly_mulcache(PolyCache& cache, const Poly& b);
// r = Σ_j a_j ∘ b_j in the NTT domain, times 2^-16 (K = 3 or 4). b_j is reduced
// (|b| <= q/2) with its cache; a_j may be any 12-bit decoding (below 4096). r is in (-q, q).
template <int K>
void poly_basemul_acc(Poly& r, const std::array<const Poly*, K>& a, const Poly (&b)[K],
                      const PolyCache (&bc)[K]);

// Centred representatives, in [-(q-1)/2, (q-1)/2].
void poly_reduce(Poly& p);
// Multiplies by 2^16 (into the Montgomery domain); input |a| < q·2^15 / 1353.
void poly_tomont(Poly& p);
// r += a, without reduction.
void poly_add(Poly& r, const Poly& a);

// ByteEncode12 of coefficients in (-q, q); the bytes hold their values in [0, q).
void poly_tobytes(uint8_t out[kPolyBytes], const Poly& p);
// ByteDecode12 without reduction: coefficients in [0, 4096).
void poly_frombytes(Poly& p, const uint8_t in[kPolyBytes]);
// Compress_d then ByteEncode_d (32·d bytes) of coefficients in (-q, q); D = 1 (the message),
// 4, 5, 10, 11.
template <int D>
void poly_compress(uint8_t* out, const Poly& p);
// ByteDecode_d then Decompress_d: coefficients in [0, q). D = 1 turns each message bit into
// 0 or 1665.
template <int D>
void poly_decompress(Poly& p, const uint8_t* in);

// SampleNTT(ρ || x || y) for n (at most 16) matrix entries, four streams per permutation:
// uniform polynomials in the NTT domain, coefficients in [0, q). Further hashes that do
// not depend on the matrix (at most 10), such as H(ek) or noise, may run alongside in the
// same permutations.
struct MatrixEntry {
  Poly* poly;
  uint8_t x, y;
};
inline constexpr size_t kMaxAlongside = 10;
void sample_ntt(const MatrixEntry* entries, int n, const uint8_t rho[kSymBytes],
                std::span<const SpongeJob> alongside = {});

// polys[i] = SamplePolyCBD_2(PRF_2(s, first_nonce + i)) for n at most 9, in two steps so
// that the hashes can run alongside others: jobs(), run by the caller, then finish() for
// the coefficients, in [-2, 2]. The seed copies and hash outputs are wiped on destruction.
class NoiseSampler {
 public:
  static constexpr int kMaxPolys = 9;
  NoiseSampler(Poly* const* polys, int n, const uint8_t seed[kSymBytes], uint8_t first_nonce);
  ~NoiseSampler();
  NoiseSampler(const NoiseSampler&) = delete;
  NoiseSampler& operator=(const NoiseSampler&) = delete;

  std::span<const SpongeJob> jobs() const { return {jobs_, static_cast<size_t>(n_)}; }
  void finish();

 private:
  Poly* const* polys_;
  int n_;
  uint8_t in_[kMaxPolys][kSymBytes + 1];
  uint8_t out_[kMaxPolys][2 * kN / 4];
  SpongeJob jobs_[kMaxPolys];
};

// The same in one step, on its own.
void poly_getnoise_eta2(Poly* const* polys, int n, const uint8_t seed[kSymBytes],
                        uint8_t first_nonce);

}  // namespace vova::pq::ml_kem_internal
