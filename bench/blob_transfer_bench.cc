// A cloud vault upload and download of one file through the loopback test server, beside a
// plain HTTP upload and download of the same bytes in the same run, with the peak resident
// memory the vault round trip reached above what the process held before it. The server
// keeps every blob part and request body in memory, so it runs in a child process and this
// process's peak is the client's alone. The 64 MiB case runs always; set
// VOVA_BLOB_BENCH_LARGE=1 for the 2 GiB case as well.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "bench_account.h"
#include "bench_files.h"
#include "vova/client/api/api_client.h"
#include "vova/client/api/unix_time.h"
#include "vova/client/common/uuid.h"
#include "vova/client/identity/device_cert.h"
#include "vova/client/identity/log_entry.h"
#include "vova/client/identity/pin_check.h"
#include "vova/client/keystore/client.h"
#include "vova/client/keystore/device_keys.h"
#include "vova/client/keystore/keystore.h"
#include "vova/client/keystore/state_file.h"
#include "vova/client/vault/cloud_vault.h"
#include "vova/test_server/api_service.h"
#include "vova/test_server/test_server.h"

namespace {

namespace fs = std::filesystem;
using vova::client::Client;

using vova::bench::BenchAccount;
using vova::bench::Clock;
using vova::bench::make_account;
using vova::bench::open_client;
using vova::bench::kMiB;
using vova::bench::reset_peak_rss;
using vova::bench::Scratch;
using vova::bench::seconds_since;
using vova::bench::status_kib;
using vova::bench::write_source;

// The child: the API service on plain HTTP, and beside it a bare server with a sink that
// discards what it receives and a source that sends `source`. Writes both ports to `report`
// and serves until `report` is closed by the parent or the parent is gone.
[[noreturn]] void serve(const BenchAccount& account, const fs::path& source, int control, int report) {
  vova::test_server::TestServer server({.transport = vova::test_server::Transport::kPlainHttp});
  vova::test_server::ApiService service(server);
  auto encoded = vova::client::encode_log_entries(account.log);
  if (!encoded || !service.create_account("alice", *encoded) || !server.start()) _exit(1);

  httplib::Server plain;
  plain.Post("/sink", [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& read) {
    read([](const char*, size_t) { return true; });
    res.status = 204;
  });
  const uint64_t size = fs::file_size(source);
  plain.Get("/source", [&](const httplib::Request&, httplib::Response& res) {
    auto in = std::make_shared<std::ifstream>(source, std::ios::binary);
    res.set_content_provider(size, "application/octet-stream",
                             [in](size_t offset, size_t length, httplib::DataSink& sink) {
      std::string block(std::min<size_t>(length, kMiB), '\0');
      in->seekg(static_cast<std::streamoff>(offset));
      in->read(block.data(), static_cast<std::streamsize>(block.size()));
      return sink.write(block.data(), static_cast<size_t>(in->gcount()));
    });
  });
  const int plain_port = plain.bind_to_any_port("127.0.0.1");
  if (plain_port <= 0) _exit(1);
  std::thread plain_thread([&] { plain.listen_after_bind(); });

  const uint16_t ports[2] = {server.port(), static_cast<uint16_t>(plain_port)};
  if (write(report, ports, sizeof ports) != sizeof ports) _exit(1);
  close(report);
  char ignored;
  while (read(control, &ignored, 1) > 0) {
  }
  plain.stop();
  plain_thread.join();
  server.stop();
  _exit(0);
}

class ServerChild {
 public:
  ServerChild(const BenchAccount& account, const fs::path& source) {
    int control[2], report[2];
    if (pipe(control) != 0 || pipe(report) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(control[1]);
      close(report[0]);
      serve(account, source, control[0], report[1]);
    }
    close(control[0]);
    close(report[1]);
    control_ = control[1];
    uint16_t ports[2];
    if (pid_ > 0 && read(report[0], ports, sizeof ports) == sizeof ports) {
      api_port_ = ports[0];
      plain_port_ = ports[1];
    }
    close(report[0]);
  }
  ~ServerChild() {
    if (control_ >= 0) close(control_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool running() const { return api_port_ != 0; }
  uint16_t api_port() const { return api_port_; }
  uint16_t plain_port() const { return plain_port_; }

 private:
  pid_t pid_ = -1;
  int control_ = -1;
  uint16_t api_port_ = 0;
  uint16_t plain_port_ = 0;
};

// The same bytes up to the sink and down from the source, the download written to a file.
bool plain_round_trip(uint16_t port, const fs::path& source, const fs::path& destination) {
  httplib::Client http("127.0.0.1", port);
  http.set_read_timeout(600, 0);
  http.set_write_timeout(600, 0);
  std::ifstream in(source, std::ios::binary);
  std::string block(kMiB, '\0');
  auto sent = http.Post("/sink", fs::file_size(source),
                        [&](size_t offset, size_t length, httplib::DataSink& sink) {
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(block.data(), static_cast<std::streamsize>(std::min<size_t>(length, block.size())));
    return sink.write(block.data(), static_cast<size_t>(in.gcount()));
  }, "application/octet-stream");
  if (!sent || sent->status != 204) return false;
  std::ofstream out(destination, std::ios::binary | std::ios::trunc);
  auto got = http.Get("/source", [&](const char* data, size_t length) {
    out.write(data, static_cast<std::streamsize>(length));
    return static_cast<bool>(out);
  });
  return got && got->status == 200 && out.flush();
}

void BM_BlobUploadDownload(benchmark::State& st) {
  static const auto account = make_account();
  if (!account) {
    st.SkipWithError("account setup failed");
    return;
  }
  const uint64_t size = static_cast<uint64_t>(st.range(0)) * kMiB;
  Scratch scratch("vova-blob-bench");
  const fs::path source = scratch.path() / "source.bin";
  write_source(source, size);
  ServerChild child(*account, source);
  if (!child.running()) {
    st.SkipWithError("server child did not start");
    return;
  }
  auto client = open_client(*account, scratch.path() / "profile", child.api_port());
  if (!client) {
    st.SkipWithError("client setup failed");
    return;
  }

  double vault_seconds = 0, plain_seconds = 0;
  uint64_t peak_above_kib = 0;
  bool vault_first = false;
  for (auto _ : st) {
    // Each side in turn goes first, so neither always meets the other's page cache state.
    vault_first = !vault_first;
    auto run_plain = [&] {
      const auto start = Clock::now();
      const bool ok = plain_round_trip(child.plain_port(), source, scratch.path() / "plain");
      plain_seconds += seconds_since(start);
      return ok;
    };
    if (!vault_first && !run_plain()) {
      st.SkipWithError("plain transfer failed");
      return;
    }
    reset_peak_rss();
    const uint64_t baseline = status_kib("VmRSS");
    const auto start = Clock::now();
    auto id = vova::client::cloud_upload(*client, source, "", {});
    auto written = id ? vova::client::cloud_download(*client, *id, scratch.path() / "downloaded")
                      : vova::client::ClientResult<uint64_t>(std::unexpected(id.error()));
    const double seconds = seconds_since(start);
    const uint64_t peak = status_kib("VmHWM");
    if (peak > baseline) peak_above_kib = std::max(peak_above_kib, peak - baseline);
    if (!written) {
      st.SkipWithError(written.error().message().c_str());
      return;
    }
    st.SetIterationTime(seconds);
    vault_seconds += seconds;
    (void)vova::client::cloud_delete(*client, *id);
    if (vault_first && !run_plain()) {
      st.SkipWithError("plain transfer failed");
      return;
    }
  }
  const double bytes = static_cast<double>(size) * static_cast<double>(st.iterations());
  st.SetBytesProcessed(static_cast<int64_t>(bytes));
  st.counters["plain_MiBps"] = bytes / kMiB / plain_seconds;
  st.counters["vault_MiBps"] = bytes / kMiB / vault_seconds;
  st.counters["vault_vs_plain"] = plain_seconds / vault_seconds;
  st.counters["peak_rss_above_MiB"] = static_cast<double>(peak_above_kib) / 1024.0;
}

void blob_sizes(benchmark::internal::Benchmark* b) {
  b->Arg(64);
  const char* large = std::getenv("VOVA_BLOB_BENCH_LARGE");
  if (large && std::string(large) == "1") b->Arg(2048);
}

BENCHMARK(BM_BlobUploadDownload)->Apply(blob_sizes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
