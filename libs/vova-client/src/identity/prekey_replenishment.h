// Keeping this device's prekeys on the server topped up: how many to keep per suite, how
// the server's counts are read, how the upload is split into requests, and the operation
// itself with the clock as a parameter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vova/client/keystore/client.h"
#include "vova/crypto/suite.h"

namespace vova::client {

// One-time prekeys are made when fewer than `threshold` are left, up to `target`.
struct OneTimePrekeyLevel {
  int64_t threshold;
  int64_t target;
};
OneTimePrekeyLevel one_time_prekey_level(SuiteId suite);

// A signed prekey is renewed once the last one is older than this, and its secret is kept
// until it is older than its lifetime.
inline constexpr int64_t kSignedPrekeyRenewal = 604'800;
inline constexpr int64_t kSignedPrekeyLifetime = 1'814'400;
inline constexpr int64_t kOneTimePrekeyLifetime = 7'776'000;

// Upload limits of one POST; a single longer text still goes, alone.
inline constexpr size_t kMaxPrekeysPerUpload = 100;
inline constexpr size_t kMaxPrekeyCharsPerUpload = 1'000'000;

struct PrekeyCounts {
  int64_t one_time = 0;
  int64_t signed_prekeys = 0;
};

// The suite's counts from the member "suites" of the count reply, else from the reply's
// own members. A value that is no integer within 64 signed bits counts as 0, and every
// count is clamped to what this device would keep (0 to the target, 0 to 1 signed): a
// server that reports a negative count gets one full set, not an unbounded one.
PrekeyCounts read_prekey_counts(const nlohmann::json& reply, SuiteId suite);

// The number of texts in each request, in upload order.
std::vector<size_t> prekey_batch_sizes(std::span<const std::string> texts);

// Client::replenish_prekeys, reading the time once from `clock` after the count reply. The
// one-time prekeys kept are bounded as prekey_retention.h says.
ClientResult<void> replenish_prekeys_at(Client& client, const std::function<int64_t()>& clock);

}  // namespace vova::client
