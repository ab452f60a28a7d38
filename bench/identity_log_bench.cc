// The cost of checking a contact's identity log, as every message received from it, sent
// to it or posted to a group with it does, at log lengths 5, 500 and 5 000. "unchanged"
// checks the log this device verified with the pin, "grown" the same log with one entry
// more, both from the state kept with the pin; "whole" replays the whole log as a device
// without that state does (after an unlock). Each starts from the signed entries as the
// reply carries them. BM_ContactLogReply is the reading of that reply (JSON and base64),
// which every check pays before it starts, and BM_SenderSigners the table of the sender's
// device keys that opening each received message builds from the checked state. The log is made of device entries under a
// suite-1 identity key so that 5 000 of them can be signed in seconds; at suite 3 each
// entry costs about two SLH-DSA checks more, which only widens the gap.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "vova/client/api/api_client.h"
#include "vova/client/api/unix_time.h"
#include "vova/client/common/base64.h"
#include "vova/client/common/uuid.h"
#include "vova/client/identity/account_state.h"
#include "vova/client/identity/device_cert.h"
#include "vova/client/identity/log_entry.h"
#include "vova/client/identity/pin_check.h"
#include "vova/client/identity/signer_directory.h"
#include "vova/client/keystore/device_keys.h"

namespace {

struct PinnedLog {
  std::string account_id;
  std::vector<vova::Bytes> entries;  // as the reply carries them, decoded from base64
  std::string reply;                 // the reply's JSON text
  vova::client::Pin pin;             // covers all but the last entry
  std::shared_ptr<const vova::client::AccountState> verified;  // the state the pin was stored with
  vova::client::Pin full_pin;        // covers every entry
  std::shared_ptr<const vova::client::AccountState> full_verified;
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
  auto full = vova::client::verify_identity_log(*log);
  auto entries = vova::client::encode_log_entries(*log);
  if (!verified || !full || !entries) return std::nullopt;
  nlohmann::json texts = nlohmann::json::array();
  for (const vova::Bytes& entry : *entries) texts.push_back(vova::client::base64url_encode(entry));
  return PinnedLog{.account_id = *account_id,
                   .entries = std::move(*entries),
                   .reply = nlohmann::json{{"entries", std::move(texts)}}.dump(),
                   .pin = vova::client::pin_for(*verified, true),
                   .verified = std::make_shared<const vova::client::AccountState>(std::move(*verified)),
                   .full_pin = vova::client::pin_for(*full, true),
                   .full_verified = std::make_shared<const vova::client::AccountState>(std::move(*full))};
}

// One log per length, made once for every run that needs it.
const PinnedLog* pinned_log(size_t length) {
  static std::map<size_t, std::optional<PinnedLog>> logs;
  auto found = logs.find(length);
  if (found == logs.end()) found = logs.emplace(length, make_pinned_log(length)).first;
  return found->second ? &*found->second : nullptr;
}

enum class CheckMode { kUnchanged, kGrown, kWhole };

void BM_ContactLogCheck(benchmark::State& state) {
  const auto length = static_cast<size_t>(state.range(0));
  const auto mode = static_cast<CheckMode>(state.range(1));
  const PinnedLog* log = pinned_log(length);
  if (log == nullptr) return state.SkipWithError("no log");
  const bool unchanged = mode == CheckMode::kUnchanged;
  const vova::client::Pin& pin = unchanged ? log->full_pin : log->pin;
  const std::shared_ptr<const vova::client::AccountState> kept =
      mode == CheckMode::kWhole ? nullptr : unchanged ? log->full_verified : log->verified;
  for (auto _ : state) {
    auto check = vova::client::check_contact_entries(log->entries, pin, log->account_id, kept);
    if (!check || check->state != vova::client::TrustState::kVerified) {
      return state.SkipWithError("not verified");
    }
    benchmark::DoNotOptimize(check);
  }
  state.SetLabel(unchanged ? "unchanged" : mode == CheckMode::kGrown ? "grown" : "whole");
}
BENCHMARK(BM_ContactLogCheck)
    ->ArgsProduct({{5, 500, 5000}, {0, 1, 2}})
    ->ArgNames({"entries", "mode"})
    ->Unit(benchmark::kMillisecond);

void BM_ContactLogReply(benchmark::State& state) {
  const PinnedLog* log = pinned_log(static_cast<size_t>(state.range(0)));
  if (log == nullptr) return state.SkipWithError("no log");
  for (auto _ : state) {
    auto entries = vova::client::identity_log_reply_entries(nlohmann::json::parse(log->reply));
    if (!entries) return state.SkipWithError("bad reply");
    benchmark::DoNotOptimize(entries);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * log->reply.size()));
}
BENCHMARK(BM_ContactLogReply)->Arg(5)->Arg(500)->Arg(5000)->ArgName("entries")->Unit(benchmark::kMillisecond);

void BM_SenderSigners(benchmark::State& state) {
  const PinnedLog* log = pinned_log(static_cast<size_t>(state.range(0)));
  if (log == nullptr) return state.SkipWithError("no log");
  const auto now = static_cast<int64_t>(vova::client::unix_now());
  for (auto _ : state) {
    auto signers = vova::client::trusted_signers(std::span(log->full_verified.get(), 1), false, now);
    benchmark::DoNotOptimize(signers);
  }
}
BENCHMARK(BM_SenderSigners)->Arg(5)->Arg(500)->Arg(5000)->ArgName("entries")->Unit(benchmark::kMillisecond);

}  // namespace
