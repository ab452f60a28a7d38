// The cost of checking a contact's identity log, as every message received from it, sent
// to it or posted to a group with it does: at log lengths 5, 500 and 5 000, the pin at all
// but the last entry. "pinned" starts from the state verified with the pin and checks the
// one new entry; "whole" replays the whole log as a device without that state does (after
// an unlock, or before this change). The log is made of device entries under a suite-1
// identity key so that 5 000 of them can be signed in seconds; at suite 3 each entry
// costs about two SLH-DSA checks more, which only widens the gap. What "pinned" still
// spends in proportion to the log is copying the account state (one certificate per
// device), no signature check.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "vova/client/api/unix_time.h"
#include "vova/client/common/uuid.h"
#include "vova/client/identity/account_state.h"
#include "vova/client/identity/device_cert.h"
#include "vova/client/identity/log_entry.h"
#include "vova/client/identity/pin_check.h"
#include "vova/client/keystore/device_keys.h"

namespace {

struct PinnedLog {
  std::string account_id;
  vova::client::IdentityLog log;
  vova::client::Pin pin;
  vova::client::AccountState verified;  // the state the pin was stored with
};

std::optional<PinnedLog> make_pinned_log(size_t length) {
  auto aik = vova::HybridSigningKey::generate(1);
  auto account_id = vova::client::new_random_uuid();
  auto keys = vova::client::generate_device_secrets();
  if (!aik || !account_id || !keys) return std::nullopt;
  const uint64_t now = vova::client::unix_now();
  auto log = vova::client::new_identity_log(*aik, *account_id, now);
  if (!log) return std::nullopt;
  while (log->size() < length) {
    auto device_id = vova::client::new_random_uuid();
    if (!device_id) return std::nullopt;
    vova::client::DeviceCert draft{
        .account_id = *account_id,
        .device_id = *device_id,
        .name = "device " + std::to_string(log->size()),
        .kind = 1,
        .serial = log->size(),
        .primary = vova::client::SuiteKeySet{keys->signing.verifying_key(), keys->kem.public_key()},
        .extra_keys = {}};
    auto cert = vova::client::issue_device_cert(*aik, std::move(draft), static_cast<int64_t>(now));
    if (!cert || !vova::client::append_log_entry(
                     *log, *aik, vova::client::LogEvent{vova::client::LogEvent::DeviceAdded{*cert}}, now)) {
      return std::nullopt;
    }
  }
  auto verified = vova::client::verify_identity_log(std::span(*log).first(log->size() - 1));
  if (!verified) return std::nullopt;
  vova::client::Pin pin = vova::client::pin_for(*verified, true);
  return PinnedLog{*account_id, std::move(*log), std::move(pin), std::move(*verified)};
}

// One log per length, made once for every run that needs it.
const PinnedLog* pinned_log(size_t length) {
  static std::map<size_t, std::optional<PinnedLog>> logs;
  auto found = logs.find(length);
  if (found == logs.end()) found = logs.emplace(length, make_pinned_log(length)).first;
  return found->second ? &*found->second : nullptr;
}

void BM_ContactLogCheck(benchmark::State& state) {
  const auto length = static_cast<size_t>(state.range(0));
  const bool pinned = state.range(1) != 0;
  const PinnedLog* log = pinned_log(length);
  if (log == nullptr) return state.SkipWithError("no log");
  for (auto _ : state) {
    auto check = vova::client::check_contact_log(log->log, log->pin, log->account_id,
                                                 pinned ? &log->verified : nullptr);
    if (check.state != vova::client::TrustState::kVerified) return state.SkipWithError("not verified");
    benchmark::DoNotOptimize(check);
  }
  state.SetLabel(pinned ? "pinned" : "whole");
}
BENCHMARK(BM_ContactLogCheck)
    ->ArgsProduct({{5, 500, 5000}, {1, 0}})
    ->ArgNames({"entries", "pinned"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
