#include "pq/ml_kem_sponge_x4.h"

#include <gtest/gtest.h>

#include <vector>

#include "vova/crypto/keccak.h"

namespace vova::pq::ml_kem_internal {
namespace {

enum class Hash { kSha3_256, kShake128, kShake256 };

struct Case {
  Hash hash;
  size_t input_size, output_size;
};

Bytes one_way(const Case& c, ByteView in) {
  Bytes out(c.output_size);
  switch (c.hash) {
    case Hash::kSha3_256: {
      const auto h = sha3_256(in);
      out.assign(h.begin(), h.end());
      break;
    }
    case Hash::kShake128:
      shake128(in, out);
      break;
    case Hash::kShake256:
      shake256(in, out);
      break;
  }
  return out;
}

SpongeJob job_for(const Case& c, ByteView in, MutableByteView out) {
  if (c.hash == Hash::kShake128) return {kShake128Rate, kShakeDomain, in, out};
  return {kShake256Rate, c.hash == Hash::kSha3_256 ? kSha3Domain : kShakeDomain, in, out};
}

// More jobs than lanes, of very different lengths: inputs empty, one short of a block, a
// whole block (the padding then takes a block of its own), several blocks; outputs empty,
// inside one block and across several. Each must equal its one-way hash.
TEST(MlKemSpongeX4, EveryJobEqualsItsOneWayHash) {
  const Case cases[] = {
      {Hash::kSha3_256, 1184, 32}, {Hash::kShake256, 1600, 32}, {Hash::kShake128, 34, 504},
      {Hash::kSha3_256, 0, 32},    {Hash::kSha3_256, 135, 32},  {Hash::kSha3_256, 136, 32},
      {Hash::kSha3_256, 137, 32},  {Hash::kShake256, 33, 128},  {Hash::kShake256, 33, 0},
      {Hash::kShake256, 272, 500}, {Hash::kShake128, 167, 168}, {Hash::kShake128, 168, 1},
      {Hash::kShake128, 34, 504},
  };
  std::vector<Bytes> inputs, outputs;
  std::vector<SpongeJob> jobs;
  for (size_t i = 0; i < std::size(cases); ++i) {
    Bytes in(cases[i].input_size);
    for (size_t k = 0; k < in.size(); ++k) in[k] = static_cast<uint8_t>(i * 31 + k * 7);
    inputs.push_back(in);
    outputs.emplace_back(cases[i].output_size, 0xee);
  }
  for (size_t i = 0; i < std::size(cases); ++i) jobs.push_back(job_for(cases[i], inputs[i], outputs[i]));
  run_sponges_x4(jobs);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(outputs[i], one_way(cases[i], inputs[i])) << "job " << i;
  }
  run_sponges_x4({});  // no jobs: nothing to do
}

}  // namespace
}  // namespace vova::pq::ml_kem_internal
