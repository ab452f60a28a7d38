// A cloud vault upload and download of one file through the loopback test server, beside a
// plain HTTP upload and download of the same bytes through the same server and transport in
// the same run, with the peak resident memory the vault round trip reached above what the
// process held before it. The server runs in a child process, so that this process's peak
// and its processor time are the client's alone. The 64 MiB case runs always; set VOVA_BLOB_BENCH_LARGE=1 for the 2 GiB
// case as well.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_files.h"
#include "loopback_account.h"
#include "vova/client/api/http_client.h"
#include "vova/client/vault/cloud_vault.h"
#include "vova/envelope/file_io.h"

namespace {

namespace fs = std::filesystem;
using vova::bench::LoopbackRun;
using vova::bench::make_account;
using vova::bench::open_client;
using vova::bench::ServerChild;

using vova::bench::Clock;
using vova::bench::kMiB;
using vova::bench::reset_peak_rss;
using vova::bench::seconds_since;
using vova::bench::status_kib;

// Writes a reply body to a file as it arrives.
class FileStream final : public vova::client::ReplyStream {
 public:
  explicit FileStream(vova::FileWriter& file) : file_(file) {}
  bool begin(uint16_t status, std::optional<uint64_t>) override { return status == 200; }
  bool write(std::span<const char> piece) override {
    return file_.write(vova::ByteView(reinterpret_cast<const uint8_t*>(piece.data()), piece.size())).has_value();
  }

 private:
  vova::FileWriter& file_;
};

// The same bytes up to the server and back through the client's own HTTP transport, read
// from the source file and written to `destination`, without sealing: what the vault
// round trip costs beyond this is the sealing, the digests and the opening.
bool plain_round_trip(uint16_t port, const fs::path& source, const fs::path& destination) {
  using namespace vova::client;
  auto http = HttpClient::create(AcceptedSchemes::kHttpAndHttps, {});
  auto in = vova::FileReader::open(source);
  if (!http || !in) return false;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/plain";
  BodySource body{fs::file_size(source), [&](std::span<char> room) -> std::optional<size_t> {
                    auto n = in->read(vova::MutableByteView(reinterpret_cast<uint8_t*>(room.data()), room.size()));
                    return n ? std::optional<size_t>(*n) : std::nullopt;
                  }};
  auto sent = http->send({.method = HttpMethod::kPut, .url = url, .headers = {},
                          .content_type = "application/octet-stream", .body = {}, .body_source = &body});
  if (!sent || sent->status != 204) return false;
  auto out = vova::FileWriter::create(destination);
  if (!out) return false;
  FileStream stream(*out);
  auto got = http->send({.method = HttpMethod::kGet, .url = url, .headers = {}, .content_type = {},
                         .body = {}, .reply_stream = &stream});
  return got && got->status == 200 && out->flush() && out->close();
}

void BM_BlobUploadDownload(benchmark::State& st) {
  static const auto account = make_account(1);
  if (!account) {
    st.SkipWithError("account setup failed");
    return;
  }
  const uint64_t size = static_cast<uint64_t>(st.range(0)) * kMiB;
  const LoopbackRun run(*account, "vova-blob-bench", size);
  const fs::path& source = run.source();
  const ServerChild& child = run.child();
  if (!child.running()) {
    st.SkipWithError("server child did not start");
    return;
  }
  auto client = open_client(*account, 0, run.dir() / "profile", child.api_port());
  if (!client) {
    st.SkipWithError("client setup failed");
    return;
  }

  double vault_seconds = 0, plain_seconds = 0;
  uint64_t peak_above_kib = 0;
  bool vault_first = false;
  for (auto _ : st) {
    // Each side in turn goes first, so neither always meets the other's page cache state,
    // and each starts alike: its previous output removed and nothing left to write back,
    // since new files are held back while the kernel writes out what was written before.
    vault_first = !vault_first;
    auto run_plain = [&] {
      fs::remove(run.dir() / "plain");
      ::sync();
      const auto start = Clock::now();
      const bool ok = plain_round_trip(child.api_port(), source, run.dir() / "plain");
      plain_seconds += seconds_since(start);
      return ok;
    };
    if (!vault_first && !run_plain()) {
      st.SkipWithError("plain transfer failed");
      return;
    }
    fs::remove(run.dir() / "downloaded");
    ::sync();
    reset_peak_rss();
    const uint64_t baseline = status_kib("VmRSS");
    const auto start = Clock::now();
    auto id = vova::client::cloud_upload(*client, source, "", {});
    auto written = id ? vova::client::cloud_download(*client, *id, run.dir() / "downloaded")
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
