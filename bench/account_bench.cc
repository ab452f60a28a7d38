// The account commands: what unlock costs beyond its Argon2id, and what waiting for the
// account lock costs while a slow command holds it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <future>
#include <latch>
#include <string>
#include <vector>

#include "unlock_profile.h"
#include "vova/desktop/desktop_commands.h"
#include "vova/desktop/dispatcher.h"

namespace {

using Clock = std::chrono::steady_clock;
using vova::desktop::Json;

using vova::bench::kPassphrase;
using vova::bench::Profile;
using vova::bench::run;

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Each iteration derives the key once on its own and then runs the whole unlock command
// (Argon2id, opening the key store and the state, building the reply); the counters give
// both figures and the share of the unlock that is not Argon2id.
void BM_UnlockBeyondArgon2id(benchmark::State& state) {
  Profile profile;
  vova::desktop::AppState app(profile.dir(), vova::desktop::desktop_commands());
  double argon2_ms = 0;
  double unlock_ms = 0;
  for (auto _ : state) {
    auto times = vova::bench::time_unlock(app);
    if (!times) return state.SkipWithError("unlock failed");
    argon2_ms += times->argon2id_ms;
    unlock_ms += times->unlock_ms;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["argon2id_ms"] = argon2_ms / n;
  state.counters["unlock_ms"] = unlock_ms / n;
  state.counters["rest_pct"] = 100.0 * (unlock_ms - argon2_ms) / argon2_ms;
}
BENCHMARK(BM_UnlockBeyondArgon2id)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

long proc_status_field(const char* name) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(name) + ":";
  while (std::getline(in, line)) {
    if (line.starts_with(prefix)) return std::stol(line.substr(prefix.size()));
  }
  return -1;
}

// 1000 status calls queue behind a command that holds the account lock. The counters give
// the threads and the resident memory they add while waiting, and the time from releasing
// the slow command until the last status has replied.
void BM_StatusQueuedBehindSlowCommand(benchmark::State& state) {
  constexpr int kWaiting = 1000;
  Profile profile;
  vova::desktop::CommandSet commands = vova::desktop::desktop_commands();
  std::latch* release = nullptr;
  commands.account_commands["slow"] = [&release](vova::client::Client&, const Json&) {
    release->wait();
    return vova::desktop::CommandResult(Json::object());
  };
  vova::desktop::AppState app(profile.dir(), std::move(commands));
  if (!run(app, "unlock", {{"passphrase", kPassphrase}})) state.SkipWithError("unlock failed");

  double threads_added = 0, rss_kib_added = 0, drain_ms = 0;
  for (auto _ : state) {
    std::latch slow_released(1);
    release = &slow_released;
    std::latch all_replied(kWaiting + 1);
    vova::desktop::dispatch_command(app, "slow", Json::object(),
                                    [&](vova::desktop::CommandResult) { all_replied.count_down(); });
    const long threads_before = proc_status_field("Threads");
    const long rss_before = proc_status_field("VmRSS");
    for (int i = 0; i < kWaiting; ++i) {
      vova::desktop::dispatch_command(app, "status", Json::object(),
                                      [&](vova::desktop::CommandResult) { all_replied.count_down(); });
    }
    threads_added += static_cast<double>(proc_status_field("Threads") - threads_before);
    rss_kib_added += static_cast<double>(proc_status_field("VmRSS") - rss_before);
    auto start = Clock::now();
    slow_released.count_down();
    all_replied.wait();
    drain_ms += millis(Clock::now() - start);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["waiting_calls"] = kWaiting;
  state.counters["threads_added"] = threads_added / n;
  state.counters["rss_kib_added"] = rss_kib_added / n;
  state.counters["drain_ms"] = drain_ms / n;
  state.counters["status_us_each"] = 1000.0 * drain_ms / n / kWaiting;
}
BENCHMARK(BM_StatusQueuedBehindSlowCommand)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
