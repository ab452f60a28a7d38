#include <gtest/gtest.h>

#include <string>

#include "pq/hqc_reed_muller.h"
#include "pq/hqc_reed_solomon.h"
#include "pq/hqc_test_data.h"

namespace vova::pq::hqc {
namespace {

using testdata::from_hex;

template <size_t N>
std::array<uint8_t, N> to_array(const Bytes& bytes) {
  EXPECT_EQ(bytes.size(), N);
  std::array<uint8_t, N> out{};
  std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
  return out;
}

// Words with 1, 2, 15 and 29 wrong symbols, in the parity part, the message part or both.
TEST(HqcReedSolomon, DecoderCorrectsUpToCapacity) {
  const auto rs = testdata::load_json("hqc-256.json")["rs_decoder"];
  const auto message = to_array<kRsDimension>(from_hex(rs["message"]));
  RsCodeword codeword;
  rs_encode(codeword, message);
  ASSERT_EQ(codeword, to_array<kRsLength>(from_hex(rs["codeword"])));

  ASSERT_EQ(rs["cases"].size(), 6u);
  for (const auto& c : rs["cases"]) {
    SCOPED_TRACE(c["what"].get<std::string>());
    RsCodeword received = codeword;
    for (const auto& error : c["errors"]) {
      received[error[0].get<size_t>()] ^= error[1].get<uint8_t>();
    }
    ASSERT_EQ(received, to_array<kRsLength>(from_hex(c["received"])));
    RsMessage decoded;
    rs_decode(decoded, received);
    EXPECT_EQ(decoded, message);
  }
}

// Every symbol survives 31 flipped bits in each of its five copies: 155 in all, below half
// the distance (5 x 64) of the repeated code.
TEST(HqcReedMuller, DecodesEverySymbolThroughNoise) {
  RsCodeword symbols;
  for (size_t i = 0; i < kRsLength; ++i) symbols[i] = static_cast<uint8_t>(i * 37 + 11);
  Poly word;
  rm_encode(word, symbols);

  uint64_t state = 0x9e3779b97f4a7c15;
  for (size_t i = 0; i < kCodeWords; i += kRmBlockWords) {
    for (int flips = 0; flips < 31; ++flips) {
      state = state * 6364136223846793005 + 1442695040888963407;
      const size_t bit = (state >> 33) % 128;
      word[i + bit / 64] ^= uint64_t{1} << (bit % 64);
    }
  }
  RsCodeword decoded;
  rm_decode(decoded, word);
  EXPECT_EQ(decoded, symbols);
}

}  // namespace
}  // namespace vova::pq::hqc
