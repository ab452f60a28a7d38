// Messaging costs:
// - an inbox run of 200 messages at suites 1 and 3 through the test server (plain HTTP,
//   in process), beside opening the same 200 envelopes alone in the same iteration. Both
//   are timed as this thread's CPU time (user and kernel, page faults included): the
//   server answers on its own threads, so building its reply is left out, while the
//   client's share of the request (sending, receiving the body), the parsing, the sender
//   checks, the opening, the one save and the acknowledgement are all in. The reported
//   time and "ratio" are that CPU time of the run over the opening's; "ratio_wall" is the
//   same by the clock, which also holds the waits for the server;
// - saving state.bin with 1 000, 10 000 and 50 000 stored messages, with its size: the
//   whole save_state by the clock (JSON, sealing, the temporary file, its sync and the
//   rename), which should grow in step with the history;
// - an inbox run that finds the inbox empty, with 50 000 stored messages: its time by the
//   clock and the bytes of the account's files it wrote, which should be none;
// - preparing one message for 25, 50 and 100 devices at suite 3: checking every device's
//   signed prekey against its certificate and sealing the body once to all of them (the
//   requests for logs, bundles and the post are left out).
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "loopback_account.h"
#include "message_exchange.h"
#include "bench_files.h"
#include "stage_timer.h"
#include "vova/client/common/base64.h"
#include "vova/client/identity/signed_prekey.h"
#include "vova/client/identity/signer_directory.h"
#include "vova/client/messaging/envelope_posting.h"
#include "vova/client/messaging/inbox_sync.h"
#include "vova/client/messaging/recipient_bundles.h"
#include "vova/client/messaging/sender_meta.h"
#include "vova/client/state/ids.h"
#include "vova/envelope/open.h"
#include "vova/envelope/seal.h"
#include "vova/test_server/api_service.h"
#include "vova/test_server/test_server.h"

namespace {

namespace fs = std::filesystem;
using vova::bench::BenchAccount;
using vova::bench::Scratch;
using vova::client::Client;

using vova::bench::Exchange;
using vova::bench::exchange;
using vova::bench::kInboxItems;
using vova::bench::seal_messages;

void BM_SyncInbox(benchmark::State& state) {
  Exchange& ex = exchange();
  const auto suite = static_cast<vova::SuiteId>(state.range(0));
  if (!ex.ready) return state.SkipWithError("no exchange set up");
  auto bob_keys = vova::client::device_keys_for_suite(ex.bob->secrets(), suite);
  auto alice_state = vova::client::verify_identity_log(ex.alice_account->log);
  if (!bob_keys || !alice_state) return state.SkipWithError("no keys");
  const vova::client::SignerDirectory signers =
      vova::client::trusted_signers(std::span(&*alice_state, 1), false,
                                    static_cast<int64_t>(vova::client::unix_now()));
  vova_bench::Stage opening;
  vova_bench::Stage syncing;
  for (auto _ : state) {
    const std::vector<vova::Bytes> envelopes = seal_messages(ex, suite);
    if (envelopes.size() != kInboxItems) return state.SkipWithError("sealing failed");
    if (!vova::bench::post_to_bob(ex, envelopes)) return state.SkipWithError("posting failed");

    opening.time([&] {
      for (const vova::Bytes& envelope : envelopes) {
        benchmark::DoNotOptimize(vova::open_envelope(envelope, bob_keys->kem, ex.bob->accepted_suites(),
                                                     vova::client::directory_lookup(signers)));
      }
    });
    const double cpu_before = syncing.cpu_ms;
    std::optional<vova::client::ClientResult<uint64_t>> synced;
    syncing.time([&] { synced = vova::client::sync_inbox(*ex.bob); });
    if (!*synced || **synced != kInboxItems) return state.SkipWithError("sync failed");
    state.SetIterationTime((syncing.cpu_ms - cpu_before) / 1e3);
  }
  const auto per_iteration = benchmark::Counter::kAvgIterations;
  state.counters["open_cpu_ms"] = benchmark::Counter(opening.cpu_ms, per_iteration);
  state.counters["sync_wall_ms"] = benchmark::Counter(syncing.wall_ms, per_iteration);
  state.counters["ratio"] = opening.cpu_ms > 0 ? syncing.cpu_ms / opening.cpu_ms : 0;
  state.counters["ratio_wall"] = opening.wall_ms > 0 ? syncing.wall_ms / opening.wall_ms : 0;
}
BENCHMARK(BM_SyncInbox)->Arg(1)->Arg(3)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// `count` messages from Alice of ordinary length in Bob's conversation with her.
void add_history(Exchange& ex, Client& bob, int64_t count) {
  const std::vector<std::string> members = {ex.alice_account->account_id, ex.bob_account->account_id};
  vova::client::Conversation& conversation =
      bob.state().conversations[vova::client::conversation_id(members)];
  for (int64_t i = 0; i < count; ++i) {
    vova::client::StoredMessage message;
    message.body.id = *vova::client::new_random_uuid();
    message.body.conv = vova::client::conversation_id(members);
    message.body.members = members;
    message.body.text = vova::client::secret_text("a stored message of ordinary length, number " +
                                                  std::to_string(i));
    message.body.sent_at = 1'700'000'000 + i;
    message.from_account = ex.alice_account->account_id;
    message.from_device = ex.alice_account->devices.front().device_id;
    message.server_id = *vova::client::new_random_uuid();
    message.at = message.body.sent_at;
    conversation.messages.push_back(std::move(message));
  }
}

void BM_StateSave(benchmark::State& state) {
  Exchange& ex = exchange();
  if (!ex.ready) return state.SkipWithError("no exchange set up");
  Scratch scratch("vova-state-bench");
  auto client = vova::bench::open_client(*ex.bob_account, 0, scratch.path() / "bob", ex.server.port(), "bob");
  if (!client) return state.SkipWithError("no client");
  add_history(ex, *client, state.range(0));
  for (auto _ : state) {
    if (!vova::client::save_state(*client)) return state.SkipWithError("save failed");
  }
  const auto size = fs::file_size(vova::client::account_file_paths(client->account_dir()).state);
  state.counters["state_bytes"] = static_cast<double>(size);
  state.counters["bytes_per_message"] = static_cast<double>(size) / static_cast<double>(state.range(0));
}
BENCHMARK(BM_StateSave)->Arg(1'000)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

// Each file of an account folder by path: what tells a rewrite (a save replaces its file).
using FolderFiles = std::map<fs::path, std::tuple<fs::file_time_type, uint64_t, uint64_t>>;

FolderFiles folder_files(const fs::path& dir) {
  FolderFiles out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    if (!entry.is_regular_file() || ::stat(entry.path().c_str(), &st) != 0) continue;
    out[entry.path()] = {entry.last_write_time(), static_cast<uint64_t>(st.st_ino), entry.file_size()};
  }
  return out;
}

// The bytes of the files that are new or were rewritten between the two listings.
uint64_t bytes_written(const FolderFiles& before, const FolderFiles& after) {
  uint64_t total = 0;
  for (const auto& [path, file] : after) {
    auto was = before.find(path);
    if (was == before.end() || was->second != file) total += std::get<2>(file);
  }
  return total;
}

void BM_SyncEmptyInboxWithHistory(benchmark::State& state) {
  Exchange& ex = exchange();
  if (!ex.ready) return state.SkipWithError("no exchange set up");
  Scratch scratch("vova-empty-sync-bench");
  const fs::path dir = scratch.path() / "bob";
  auto client = vova::bench::open_client(*ex.bob_account, 0, dir, ex.server.port(), "bob");
  if (!client) return state.SkipWithError("no client");
  Exchange::befriend(*client, *ex.alice_account, "alice");
  add_history(ex, *client, state.range(0));
  // The first run saves the history and tops the prekeys up; the measured ones find the
  // inbox empty and nothing to do.
  if (auto first = vova::client::sync_inbox(*client); !first || *first != 0) {
    return state.SkipWithError("first sync failed");
  }
  uint64_t written = 0;
  for (auto _ : state) {
    const FolderFiles before = folder_files(dir);
    auto synced = vova::client::sync_inbox(*client);
    if (!synced || *synced != 0) return state.SkipWithError("sync failed");
    written += bytes_written(before, folder_files(dir));
  }
  state.counters["bytes_written"] =
      benchmark::Counter(static_cast<double>(written), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SyncEmptyInboxWithHistory)->Arg(50'000)->Unit(benchmark::kMillisecond);

// One account with 100 devices at suite 3, each with a signed prekey in its bundle row.
struct ManyDevices {
  std::optional<vova::client::AccountState> account;
  std::vector<vova::client::DeviceBundle> rows;
};

// The bundle row of a new device of the account, which is certified in `log`; none when
// anything fails.
std::optional<vova::client::DeviceBundle> add_device(const vova::HybridSigningKey& aik,
                                                     const std::string& account_id,
                                                     vova::client::IdentityLog& log, uint64_t now) {
  auto keys = vova::client::generate_device_secrets();
  auto device_id = vova::client::new_random_uuid();
  if (!keys || !device_id) return std::nullopt;
  auto signer = vova::client::device_keys_for_suite(keys->secrets, vova::kSuiteUltra);
  auto prekey_key = vova::HybridKemSecretKey::generate(vova::kSuiteUltra);
  if (!signer || !prekey_key) return std::nullopt;
  vova::client::DeviceCert draft{.account_id = account_id,
                                 .device_id = *device_id,
                                 .name = "device",
                                 .kind = 1,
                                 .serial = log.size(),
                                 .primary = vova::client::SuiteKeySet{keys->signing.verifying_key(),
                                                                      keys->kem.public_key()},
                                 .extra_keys = keys->key_sets};
  auto cert = vova::client::issue_device_cert(aik, std::move(draft), static_cast<int64_t>(now));
  if (!cert || !vova::client::append_log_entry(
                   log, aik, vova::client::LogEvent{vova::client::LogEvent::DeviceAdded{*cert}}, now)) {
    return std::nullopt;
  }
  auto prekey = vova::client::SignedPrekey::create(signer->signing, vova::client::kSignedPrekey,
                                                   *device_id, 1, static_cast<int64_t>(now) + 86'400,
                                                   prekey_key->public_key());
  if (!prekey) return std::nullopt;
  auto encoded = prekey->encode();
  if (!encoded) return std::nullopt;
  return vova::client::DeviceBundle{*device_id, vova::client::base64url_encode(*encoded)};
}

const ManyDevices& many_devices() {
  static const ManyDevices made = [] {
    ManyDevices out;
    auto aik = vova::HybridSigningKey::generate(1);
    auto account_id = vova::client::new_random_uuid();
    if (!aik || !account_id) return out;
    const uint64_t now = vova::client::unix_now();
    auto log = vova::client::new_identity_log(*aik, *account_id, now);
    if (!log) return out;
    for (int i = 0; i < 100; ++i) {
      auto row = add_device(*aik, *account_id, *log, now);
      if (!row) return out;
      out.rows.push_back(std::move(*row));
    }
    if (auto verified = vova::client::verify_identity_log(*log)) out.account = std::move(*verified);
    return out;
  }();
  return made;
}

void BM_PrepareMessageForDevices(benchmark::State& state) {
  const ManyDevices& devices = many_devices();
  Exchange& ex = exchange();
  if (!devices.account || !ex.ready) return state.SkipWithError("no devices");
  auto keys = vova::client::device_keys_for_suite(ex.alice->secrets(), vova::kSuiteUltra);
  if (!keys) return state.SkipWithError("no keys");
  const auto count = static_cast<size_t>(state.range(0));
  const std::vector<vova::client::DeviceBundle> rows(devices.rows.begin(), devices.rows.begin() + count);
  const std::string body(1024, 'm');
  for (auto _ : state) {
    vova::client::RecipientBundles bundles;
    vova::client::collect_bundles(*devices.account, rows, vova::kSuiteUltra, "",
                                  static_cast<int64_t>(vova::client::unix_now()), bundles);
    if (bundles.keys.size() != count) return state.SkipWithError("prekeys refused");
    vova::SealParams params{.recipients = bundles.keys,
                            .signer = keys->signing,
                            .metadata = vova::client::sender_meta(*ex.alice, vova::ContentKind::Message),
                            .suite = vova::kSuiteUltra};
    auto sealed =
        vova::seal_envelope(params, vova::ByteView(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
    if (!sealed) return state.SkipWithError("sealing failed");
    benchmark::DoNotOptimize(vova::client::base64url_encode(*sealed));
  }
  state.counters["per_device"] = benchmark::Counter(static_cast<double>(count),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_PrepareMessageForDevices)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
