/*
 * Converts ML-DSA polynomials to and from byte forms and encodes the hint vector. The portable t1,
 * z and w1 routines share one bit-group packer and unpacker, set by a width and a per-coefficient
 * map. The unsuffixed functions forward to the kernel table ml_dsa_kernels() returns. The hint
 * reader accepts only the one canonical encoding.
 */
#include "pq/ml_dsa_pack.h"

#include <numeric>

#include "pq/ml_dsa_kernels.h"

namespace vova::pq {
namespace {

// Coefficients go in groups that fill whole bytes (two of 20 or 4 bits, four of 10 bits),
// so each group is assembled in one 64-bit word with constant shifts.
template <int kBits>
struct BitGroup {
  // Example: 10 bits gives 4 coefficients in 5 bytes, 20 bits gives 2 in 5, and 4 bits gives 2 in
  // 1.
  static constexpr int kCoefficients = 8 / std::gcd(kBits, 8);
  static constexpr int kBytes = kCoefficients * kBits / 8;
  static constexpr uint64_t kMask = (uint64_t{1} << kBits) - 1;
  static_assert(kBytes <= 8);
};

template <int kBits, typename Map>
void pack_bits(const Poly& p, uint8_t* out, Map map) {
  using Group = BitGroup<kBits>;
  for (int i = 0; i < kMlDsaN; i += Group::kCoefficients, out += Group::kBytes) {
    uint64_t acc = 0;
    for (int g = 0; g < Group::kCoefficients; ++g) {
      // The mask keeps only the low kBits, so a negative mapped value cannot spill into the next
      // coefficient's field.
      acc |= (uint64_t{static_cast<uint32_t>(map(p.c[i + g]))} & Group::kMask) << (g * kBits);
    }
    for (int b = 0; b < Group::kBytes; ++b) out[b] = static_cast<uint8_t>(acc >> (8 * b));
  }
}

template <int kBits, typename Map>
void unpack_bits(const uint8_t* in, Poly& p, Map map) {
  using Group = BitGroup<kBits>;
  for (int i = 0; i < kMlDsaN; i += Group::kCoefficients, in += Group::kBytes) {
    uint64_t acc = 0;
    for (int b = 0; b < Group::kBytes; ++b) acc |= uint64_t{in[b]} << (8 * b);
    for (int g = 0; g < Group::kCoefficients; ++g) {
      p.c[i + g] = map(static_cast<int32_t>((acc >> (g * kBits)) & Group::kMask));
    }
  }
}

constexpr auto kIdentity = [](int32_t c) { return c; };
// This map is its own inverse, so packing and unpacking share it; any 20-bit field c decodes to
// gamma1 - c, in [gamma1 - 2^20 + 1, gamma1].
constexpr auto kFromGamma1 = [](int32_t c) { return kMlDsaGamma1 - c; };

}  // namespace

void pack_t1_portable(const Poly& t1, uint8_t* out) { pack_bits<10>(t1, out, kIdentity); }
void unpack_t1_portable(const uint8_t* in, Poly& t1) { unpack_bits<10>(in, t1, kIdentity); }
void pack_z_portable(const Poly& z, uint8_t* out) { pack_bits<20>(z, out, kFromGamma1); }
void unpack_z_portable(const uint8_t* in, Poly& z) { unpack_bits<20>(in, z, kFromGamma1); }
void pack_w1_portable(const Poly& w1, uint8_t* out) { pack_bits<4>(w1, out, kIdentity); }

void pack_t1(const Poly& t1, uint8_t* out) { ml_dsa_kernels().pack_t1(t1, out); }
void unpack_t1(const uint8_t* in, Poly& t1) { ml_dsa_kernels().unpack_t1(in, t1); }
void pack_z(const Poly& z, uint8_t* out) { ml_dsa_kernels().pack_z(z, out); }
void unpack_z(const uint8_t* in, Poly& z) { ml_dsa_kernels().unpack_z(in, z); }
void pack_w1(const Poly& w1, uint8_t* out) { ml_dsa_kernels().pack_w1(w1, out); }

void pack_hints(const MlDsaParams& params, const HintVec& hints, uint8_t* out) {
  int count = 0;
  // Zeroing first turns the unused position slots into the zero padding that unpack_hints demands.
  for (int i = 0; i < params.omega + params.k; ++i) out[i] = 0;
  for (int i = 0; i < params.k; ++i) {
    for (int j = 0; j < kMlDsaN; ++j) {
      if (hints[i][j]) out[count++] = static_cast<uint8_t>(j);
    }
    // Example: positions 3 and 7 in polynomial 0 and position 1 in polynomial 1 give bytes 3, 7,
    // 1, then counts 2 and 3 at omega and omega + 1.
    out[params.omega + i] = static_cast<uint8_t>(count);
  }
}

bool unpack_hints(const MlDsaParams& params, const uint8_t* in, HintVec& hints) {
  int index = 0;
  for (int i = 0; i < params.k; ++i) {
    hints[i].fill(0);
    const int end = in[params.omega + i];
    if (end < index || end > params.omega) return false;
    for (int first = index; index < end; ++index) {
      // first restarts for each polynomial, so positions only need to ascend within one
      // polynomial.
      if (index > first && in[index - 1] >= in[index]) return false;
      hints[i][in[index]] = 1;
    }
  }
  for (; index < params.omega; ++index) {
    if (in[index] != 0) return false;
  }
  return true;
}

}  // namespace vova::pq
