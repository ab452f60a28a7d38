// The product's figures in one run, as a user meets them, printed as one table of name,
// figure and unit: the window's first content, the idle memory of the program with its web
// engine processes, unlock beside Argon2id alone, an inbox sync of 200 items at suites 1
// and 3, one message sent to many devices at suite 3 (bundles fetched, sealed, posted),
// the local vault's add and export of a large file and the cloud vault's upload and
// download of it, each with its peak resident memory above what the process held before.
// A figure that cannot be taken here gets its reason in the table instead.
//
// VOVA_PRODUCT_BENCH_FULL=1 runs the full sizes (1 GiB files, 100 devices); without it a
// quick run uses 64 MiB and 10 devices. The first content needs an X display:
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bench/desktop/vova_product_bench
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_files.h"
#include "loopback_account.h"
#include "message_exchange.h"
#include "process_pss.h"
#include "unlock_profile.h"
#include "vova/client/messaging/envelope_posting.h"
#include "vova/client/messaging/inbox_sync.h"
#include "vova/client/messaging/recipient_bundles.h"
#include "vova/client/vault/cloud_vault.h"
#include "vova/client/vault/local_vault.h"
#include "vova/testing/build_paths.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using vova::bench::Clock;
using vova::bench::kMiB;
using vova::bench::seconds_since;

struct Sizes {
  uint64_t file_mib;
  size_t devices;
};

Sizes sizes_from_environment() {
  const char* full = std::getenv("VOVA_PRODUCT_BENCH_FULL");
  if (full && std::string(full) == "1") return {1024, 100};
  return {64, 10};
}

void row(const std::string& name, double figure, const char* unit) {
  std::printf("%-44s %12.1f  %s\n", name.c_str(), figure, unit);
}

void not_taken(const std::string& name, const std::string& why) {
  std::printf("%-44s %12s  not taken: %s\n", name.c_str(), "-", why.c_str());
}

// The figures the window's own start-up benchmark reports; it runs the real program against
// a minimal web view on the screen, so it needs a display.
void first_content() {
  const char* name = "window to first content (median of 10)";
  if (!std::getenv("DISPLAY")) return not_taken(name, "no X display (run under xvfb-run)");
  // The benchmark prints its own summary line on stdout, so its figures are read from a file.
  vova::bench::Scratch scratch("vova-product-first-content");
  const fs::path out = scratch.path() / "report.json";
  const std::string command = std::string(vova::testing::kFirstContentBench) + " --benchmark_out_format=json --benchmark_out='" +
                              out.string() + "' >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream in(out);
  const auto report = nlohmann::json::parse(in, nullptr, false);
  if (status != 0 || report.is_discarded() || !report.contains("benchmarks") || report["benchmarks"].empty() ||
      !report["benchmarks"][0].contains("program_ms")) {
    return not_taken(name, "the start-up benchmark gave no figure");
  }
  const auto& figures = report["benchmarks"][0];
  row(name, figures["program_ms"].get<double>(), "ms");
  row("  minimal web view, same screen", figures["minimal_ms"].get<double>(), "ms");
}

// Starts the program offscreen with a fresh data folder, waits until its memory settles
// (no change above 1 MiB over two seconds, at most a minute), then sums the PSS of it and
// its engine processes.
void idle_memory() {
  const char* name = "idle PSS, program and engine processes";
  vova::bench::Scratch data("vova-product-idle");
  std::fflush(stdout);  // else the child's copy of the buffer is printed again
  const pid_t pid = ::fork();
  if (pid < 0) return not_taken(name, "fork failed");
  if (pid == 0) {
    // Its own process group, so that the whole tree can be ended together.
    ::setpgid(0, 0);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execl(vova::testing::kDesktopProgram, vova::testing::kDesktopProgram, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  const auto start = Clock::now();
  std::vector<uint64_t> samples;
  vova::bench::TreeMemory settled;
  bool exited = false;
  while (seconds_since(start) < 60) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      exited = true;
      break;
    }
    settled = vova::bench::tree_memory(pid);
    samples.push_back(settled.pss_kib);
    if (samples.size() >= 10) {
      const auto [low, high] = std::minmax_element(samples.end() - 5, samples.end());
      if (*high - *low < 1024) break;
    }
  }
  const double waited = seconds_since(start);
  if (!exited) {
    ::kill(-pid, SIGTERM);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  if (exited || settled.processes == 0) return not_taken(name, "the program ended before it was idle");
  row(name, static_cast<double>(settled.pss_kib) / 1024.0, "MiB");
  row("  RSS sum, shared pages once per process", static_cast<double>(settled.rss_kib) / 1024.0, "MiB");
  row("  processes counted", static_cast<double>(settled.processes), "");
  row("  waited for idle", waited, "s");
}

// The median of five, as the first unlock also meets a cold key store and state file.
void unlock() {
  vova::bench::Profile profile;
  vova::desktop::AppState app(profile.dir(), vova::desktop::desktop_commands());
  std::vector<vova::bench::UnlockTimes> runs;
  for (int i = 0; i < 5; ++i) {
    auto times = vova::bench::time_unlock(app);
    if (!times) return not_taken("unlock", "unlock failed");
    runs.push_back(*times);
  }
  std::ranges::sort(runs, {}, &vova::bench::UnlockTimes::unlock_ms);
  const vova::bench::UnlockTimes& median = runs[runs.size() / 2];
  row("unlock (whole command, median of 5)", median.unlock_ms, "ms");
  row("  Argon2id alone, same run", median.argon2id_ms, "ms");
  row("  unlock / Argon2id", median.unlock_ms / median.argon2id_ms, "x");
}

void sync_inbox(vova::bench::Exchange& ex, vova::SuiteId suite) {
  const std::string name = "sync of 200 items at suite " + std::to_string(suite);
  const std::vector<vova::Bytes> envelopes = vova::bench::seal_messages(ex, suite);
  if (envelopes.size() != vova::bench::kInboxItems || !vova::bench::post_to_bob(ex, envelopes)) {
    return not_taken(name, "sealing or posting failed");
  }
  const auto start = Clock::now();
  auto synced = vova::client::sync_inbox(*ex.bob);
  const double seconds = seconds_since(start);
  if (!synced || *synced != vova::bench::kInboxItems) return not_taken(name, "sync failed");
  row(name, seconds * 1000, "ms");
}

// A third account of `devices` devices on the exchange's server, each logged in with its
// prekeys uploaded, and a contact of Alice; then one message from Alice to it, timed from
// fetching its identity and bundles through sealing to the last post.
void send_to_devices(vova::bench::Exchange& ex, size_t devices) {
  const std::string name = "send to " + std::to_string(devices) + " devices at suite 3";
  auto carol = vova::bench::make_account(devices);
  if (!carol) return not_taken(name, "account setup failed");
  auto log = vova::client::encode_log_entries(carol->log);
  if (!log || !ex.service.create_account("carol", *log)) return not_taken(name, "account setup failed");
  for (size_t i = 0; i < devices; ++i) {
    auto device = vova::bench::open_client(*carol, i, ex.scratch.path() / ("carol" + std::to_string(i)),
                                           ex.server.port(), "carol");
    if (!device || !device->ensure_session() || !device->replenish_prekeys()) {
      return not_taken(name, "device setup failed");
    }
  }
  vova::bench::Exchange::befriend(*ex.alice, *carol, "carol");
  auto keys = vova::client::device_keys_for_suite(ex.alice->secrets(), vova::kSuiteUltra);
  if (!keys) return not_taken(name, "no suite 3 keys");
  const std::string body(1024, 'm');
  const vova::EnvelopeMetadata meta = vova::client::sender_meta(*ex.alice, vova::ContentKind::Message);
  const vova::client::SealTo seal = vova::client::message_sealer(
      keys->signing, meta, vova::ByteView(reinterpret_cast<const uint8_t*>(body.data()), body.size()),
      vova::kSuiteUltra);
  const vova::client::PostTo post = [&](std::span<const vova::client::DeviceAddress> to, vova::ByteView envelope) {
    return vova::client::post_envelopes(*ex.alice, std::nullopt, to, envelope, "message");
  };
  const std::vector<std::string> accounts = {carol->account_id};

  const auto start = Clock::now();
  auto bundles = vova::client::fetch_bundles(*ex.alice, accounts, vova::kSuiteUltra);
  if (!bundles || bundles->keys.size() != devices) return not_taken(name, "bundles incomplete");
  auto posted = vova::client::seal_and_post(bundles->keys, bundles->addresses, seal, post);
  const double seconds = seconds_since(start);
  if (!posted) return not_taken(name, posted.error().message());
  row(name, seconds * 1000, "ms");
}

// Runs `transfer` and reports its time, rate and the peak resident memory it reached above
// what the process held before it.
template <typename Transfer>
void transfer_row(const std::string& name, uint64_t bytes, Transfer&& transfer) {
  vova::bench::reset_peak_rss();
  const uint64_t baseline = vova::bench::status_kib("VmRSS");
  const auto start = Clock::now();
  auto done = transfer();
  const double seconds = seconds_since(start);
  const uint64_t peak = vova::bench::status_kib("VmHWM");
  if (!done) return not_taken(name, done.error().message());
  row(name, seconds, "s");
  row("  rate", static_cast<double>(bytes) / kMiB / seconds, "MiB/s");
  row("  peak RSS above start", static_cast<double>(peak > baseline ? peak - baseline : 0) / 1024.0, "MiB");
}

void vaults(uint64_t file_mib) {
  static const auto account = vova::bench::make_account(1);
  const uint64_t size = file_mib * kMiB;
  const std::string size_name = std::to_string(file_mib) + " MiB";
  const vova::bench::LoopbackRun run(*account, "vova-product-vault", size);
  if (!run.child().running()) return not_taken("vaults", "server child did not start");
  auto client = vova::bench::open_client(*account, 0, run.dir() / "profile", run.child().api_port());
  if (!client) return not_taken("vaults", "client setup failed");

  transfer_row("local vault add + export, " + size_name, size, [&]() -> vova::client::ClientResult<uint64_t> {
    auto item = vova::client::vault_add(*client, run.source(), "", {});
    if (!item) return std::unexpected(item.error());
    auto exported = vova::client::vault_export(*client, item->id, run.dir() / "exported");
    (void)vova::client::vault_delete(*client, item->id);
    fs::remove(run.dir() / "exported");
    return exported;
  });
  transfer_row("cloud upload + download, " + size_name, size, [&]() -> vova::client::ClientResult<uint64_t> {
    auto id = vova::client::cloud_upload(*client, run.source(), "", {});
    if (!id) return std::unexpected(id.error());
    auto written = vova::client::cloud_download(*client, *id, run.dir() / "downloaded");
    (void)vova::client::cloud_delete(*client, *id);
    return written;
  });
}

}  // namespace

int main() {
  const Sizes sizes = sizes_from_environment();
  std::printf("%-44s %12s  %s\n", "measurement", "figure", "unit");
  std::fflush(stdout);
  first_content();
  idle_memory();
  unlock();
  {
    vova::bench::Exchange& ex = vova::bench::exchange();
    if (!ex.ready) {
      not_taken("messaging", "no exchange set up");
    } else {
      sync_inbox(ex, vova::kSuiteBase);
      sync_inbox(ex, vova::kSuiteUltra);
      send_to_devices(ex, sizes.devices);
    }
  }
  vaults(sizes.file_mib);
  return 0;
}
