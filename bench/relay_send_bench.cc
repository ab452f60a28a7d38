// The test server's cost of one send once much is queued: ten accounts of one device each
// on an in-process server over plain HTTP, 10 000 messages waiting in its relay for their
// devices, and one more envelope posted by one account's client to another account's
// device, as a send does. Each iteration sends once to a server that keeps its state in
// memory and once to one that keeps it in a data folder (SQLite), timed by the clock: the
// request, the server's handling and, in the data folder, the write of what changed. The
// reported time is the data folder's send; "memory_ms" and "data_ms" are the two sends and
// "ratio" is the second over the first.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "loopback_account.h"
#include "service_state.h"
#include "stage_timer.h"
#include "vova/client/common/base64.h"
#include "vova/client/common/uuid.h"
#include "vova/client/messaging/envelope_posting.h"

namespace {

using vova::bench::BenchAccount;
using vova::bench::Scratch;

constexpr size_t kAccounts = 10;
constexpr size_t kQueued = 10'000;
// The server never opens an envelope: only its length matters here.
constexpr size_t kEnvelopeBytes = 2048;

vova::Bytes envelope_bytes() {
  vova::Bytes bytes(kEnvelopeBytes);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131);
  return bytes;
}

// One server with the accounts and the queued messages, and the client of the first
// account's device.
struct Relay {
  Scratch scratch{"vova-relay-bench"};
  vova::test_server::TestServer server{{.transport = vova::test_server::Transport::kPlainHttp}};
  vova::test_server::ApiService service{server};
  std::vector<BenchAccount> accounts;
  std::optional<vova::client::Client> sender;
  bool ready = false;

  explicit Relay(bool in_data_folder) {
    if (in_data_folder && !service.keep_state_in(scratch.path() / "data")) return;
    for (size_t i = 0; i < kAccounts; ++i) {
      auto account = vova::bench::make_account(1);
      if (!account) return;
      auto log = vova::client::encode_log_entries(account->log);
      if (!log || !service.create_account("user" + std::to_string(i), *log)) return;
      accounts.push_back(std::move(*account));
    }
    if (!queue_messages() || !server.start()) return;
    sender = vova::bench::open_client(accounts[0], 0, scratch.path() / "sender", server.port(), "user0");
    ready = sender && sender->ensure_session();
  }

  // Each account's device sends to the next account's device, as if nobody had fetched
  // for a while; queued directly, as posting them one by one would take as long as the
  // benchmark itself.
  bool queue_messages() {
    vova::test_server::ServiceState& state = service.state();
    const std::string envelope = vova::client::base64url_encode(envelope_bytes());
    std::lock_guard lock(state.mutex);
    for (size_t i = 0; i < kQueued; ++i) {
      const BenchAccount& from = accounts[i % kAccounts];
      const BenchAccount& to = accounts[(i + 1) % kAccounts];
      auto id = vova::client::new_random_uuid();
      if (!id) return false;
      state.changed(vova::test_server::StatePart::kRelay, vova::test_server::relay_key(state.next_relay_number));
      state.relay.emplace(state.next_relay_number++,
                          vova::test_server::ServiceState::RelayMessage{
                              .id = *id,
                              .sender_account = from.account_id,
                              .sender_device = from.devices.front().device_id,
                              .envelope = envelope,
                              .created_at = state.now(),
                              .expires_at = std::nullopt,
                              .wake = "message",
                              .pending = {to.devices.front().device_id}});
    }
    return state.save().has_value();
  }

  bool send(const vova::Bytes& envelope) {
    const vova::client::DeviceAddress to{accounts[1].account_id, accounts[1].devices.front().device_id};
    return vova::client::post_envelopes(*sender, std::nullopt, std::span(&to, 1), envelope, "message")
        .has_value();
  }
};

void BM_SendWithQueuedMessages(benchmark::State& state) {
  static Relay in_memory(false);
  static Relay in_data_folder(true);
  if (!in_memory.ready || !in_data_folder.ready) return state.SkipWithError("no relay set up");
  const vova::Bytes envelope = envelope_bytes();
  vova_bench::Stage memory;
  vova_bench::Stage data;
  for (auto _ : state) {
    bool sent = false;
    memory.time([&] { sent = in_memory.send(envelope); });
    if (!sent) return state.SkipWithError("send to the server in memory failed");
    state.SetIterationTime(data.time([&] { sent = in_data_folder.send(envelope); }) / 1e3);
    if (!sent) return state.SkipWithError("send to the server with a data folder failed");
  }
  const auto per_iteration = benchmark::Counter::kAvgIterations;
  state.counters["memory_ms"] = benchmark::Counter(memory.wall_ms, per_iteration);
  state.counters["data_ms"] = benchmark::Counter(data.wall_ms, per_iteration);
  state.counters["ratio"] = memory.wall_ms > 0 ? data.wall_ms / memory.wall_ms : 0;
}
BENCHMARK(BM_SendWithQueuedMessages)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
