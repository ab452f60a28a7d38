#include "pq/hqc_reed_solomon.h"

#include "pq/hqc_gf256.h"
#include "vova/crypto/secure.h"

namespace vova::pq::hqc {
namespace {

// g(x) = (x - alpha)(x - alpha^2)...(x - alpha^58), coefficients from x^0 up; monic.
constexpr std::array<uint8_t, kRsParity + 1> kGenerator = [] {
  std::array<uint8_t, kRsParity + 1> g{};
  g[0] = 1;
  for (size_t i = 1; i <= kRsParity; ++i) {
    const uint8_t root = kGfPowers[i];
    for (size_t j = i; j > 0; --j) g[j] = g[j - 1] ^ gf_mul(g[j], root);
    g[0] = gf_mul(g[0], root);
  }
  return g;
}();

// Polynomials in the decoder hold up to 2 * capacity + 1 coefficients: enough for every
// step of Berlekamp-Massey over 58 syndromes.
using DecoderPoly = std::array<uint8_t, kRsParity + 1>;

inline uint8_t zero_mask(uint8_t v) {
  return static_cast<uint8_t>(0u - ((uint32_t{v} - 1) >> 31));
}

inline uint8_t select(uint8_t mask, uint8_t if_set, uint8_t if_clear) {
  return static_cast<uint8_t>((mask & if_set) | (~mask & if_clear));
}

// alpha^e for any integer exponent e (public).
inline uint8_t alpha_power(long e) {
  return kGfPowers[static_cast<size_t>(((e % 255) + 255) % 255)];
}

}  // namespace

void rs_encode(RsCodeword& out, const RsMessage& message) {
  // Remainder of m(x) x^58 by g(x), fed from the highest message coefficient down.
  std::array<uint8_t, kRsParity> parity{};
  for (size_t i = kRsDimension; i-- > 0;) {
    const uint8_t feedback = message[i] ^ parity[kRsParity - 1];
    for (size_t j = kRsParity - 1; j > 0; --j) {
      parity[j] = parity[j - 1] ^ gf_mul(feedback, kGenerator[j]);
    }
    parity[0] = gf_mul(feedback, kGenerator[0]);
  }
  for (size_t j = 0; j < kRsParity; ++j) out[j] = parity[j];
  for (size_t j = 0; j < kRsDimension; ++j) out[kRsParity + j] = message[j];
  secure_wipe(parity.data(), sizeof(parity));
}

void rs_decode(RsMessage& out, const RsCodeword& received) {
  // Syndromes S_1..S_58, stored from index 0: syndrome[i] = sum_j r_j alpha^((i+1) j).
  std::array<uint8_t, kRsParity> syndrome{};
  for (size_t i = 0; i < kRsParity; ++i) {
    uint8_t s = 0;
    for (size_t j = 0; j < kRsLength; ++j) {
      s ^= gf_mul(received[j], alpha_power(static_cast<long>((i + 1) * j)));
    }
    syndrome[i] = s;
  }

  // Berlekamp-Massey, every branch replaced by a mask. locator = C(x), shifted = x^m B(x),
  // length = L, previous = b in the usual notation.
  DecoderPoly locator{}, shifted{}, saved{};
  locator[0] = 1;
  shifted[1] = 1;
  uint32_t length = 0;
  uint8_t previous = 1;
  for (size_t n = 0; n < kRsParity; ++n) {
    uint8_t discrepancy = 0;
    for (size_t i = 0; i <= n; ++i) discrepancy ^= gf_mul(locator[i], syndrome[n - i]);
    const uint8_t factor = gf_mul(discrepancy, gf_inverse(previous));
    saved = locator;
    for (size_t i = 0; i < locator.size(); ++i) locator[i] ^= gf_mul(factor, shifted[i]);

    // All-ones when 2L <= n: the sign bit of n - 2L is clear.
    const uint32_t grows = 0u - (((static_cast<uint32_t>(n) - 2 * length) >> 31) ^ 1);
    const uint8_t update = static_cast<uint8_t>(~zero_mask(discrepancy) & grows);
    const uint32_t update32 = 0u - (update & 1u);
    length = (update32 & (static_cast<uint32_t>(n) + 1 - length)) | (~update32 & length);
    for (size_t i = shifted.size() - 1; i > 0; --i) {
      shifted[i] = select(update, saved[i - 1], shifted[i - 1]);
    }
    shifted[0] = 0;
    previous = select(update, discrepancy, previous);
  }

  // Error evaluator: omega(x) = S(x) C(x) mod x^58.
  DecoderPoly evaluator{};
  for (size_t k = 0; k < kRsParity; ++k) {
    uint8_t v = 0;
    for (size_t i = 0; i <= k; ++i) v ^= gf_mul(locator[i], syndrome[k - i]);
    evaluator[k] = v;
  }

  // Forney at the message positions only: the parity symbols are not returned. An error at
  // position j makes C vanish at alpha^-j; its value is omega(alpha^-j) / C'(alpha^-j).
  for (size_t j = kRsParity; j < kRsLength; ++j) {
    const long step = -static_cast<long>(j);
    uint8_t value = 0, slope = 0, numerator = 0;
    for (size_t i = 0; i < locator.size(); ++i) {
      const uint8_t x_i = alpha_power(step * static_cast<long>(i));
      value ^= gf_mul(locator[i], x_i);
      numerator ^= gf_mul(evaluator[i], x_i);
      // C'(x) = sum over odd i of C_i x^(i-1).
      if (i % 2 == 1) slope ^= gf_mul(locator[i], alpha_power(step * static_cast<long>(i - 1)));
    }
    const uint8_t correction = gf_mul(numerator, gf_inverse(slope));
    out[j - kRsParity] = received[j] ^ (zero_mask(value) & correction);
  }

  secure_wipe(syndrome.data(), sizeof(syndrome));
  secure_wipe(locator.data(), sizeof(locator));
  secure_wipe(shifted.data(), sizeof(shifted));
  secure_wipe(saved.data(), sizeof(saved));
  secure_wipe(evaluator.data(), sizeof(evaluator));
  secure_wipe(&length, sizeof(length));
  secure_wipe(&previous, sizeof(previous));
}

}  // namespace vova::pq::hqc
