// Re-encrypting one cloud vault entry through the loopback test server after the device that
// sealed it was revoked: the re-keying run (download, then the worker opening into the pipe
// while this thread seals from it, then upload) against the same steps done one after the
// other with files between them (download, open to a file, seal that file, upload), with the
// peak resident memory the run reached above what the process held before it. The run goes
// first, so any warm cache favours the steps it is compared with. The 64 MiB case runs
// always; set VOVA_REKEY_BENCH_LARGE=1 for the 1 GiB case as well.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <set>
#include <string>

#include "bench_files.h"
#include "loopback_account.h"
#include "vova/client/identity/revocation.h"
#include "vova/client/identity/signer_directory.h"
#include "vova/client/keystore/own_keys.h"
#include "vova/client/vault/blob_download.h"
#include "vova/client/vault/blob_upload.h"
#include "vova/client/vault/cloud_rekey.h"
#include "vova/client/vault/cloud_vault.h"
#include "vova/client/vault/decrypt_to_file.h"
#include "vova/client/vault/seal_file.h"

namespace {

namespace fs = std::filesystem;
using vova::bench::BenchAccount;
using vova::bench::Clock;
using vova::bench::kMiB;
using vova::bench::LoopbackRun;
using vova::bench::make_account;
using vova::bench::open_client;
using vova::bench::reset_peak_rss;
using vova::bench::seconds_since;
using vova::bench::ServerChild;
using vova::bench::status_kib;
using vova::client::Client;
using vova::client::ClientResult;

constexpr size_t kStaying = 0;
constexpr size_t kLeaving = 1;

// Revokes the leaving device in the account's log and posts the entry through `client`.
ClientResult<void> revoke_leaving(BenchAccount& account, Client& client) {
  const uint64_t now = vova::client::unix_now();
  auto state = vova::client::verify_identity_log(account.log);
  if (!state) return std::unexpected(state.error());
  auto revocation = vova::client::issue_revocation(
      account.aik, state->devices.at(account.devices[kLeaving].device_id), vova::client::kRevocationLost, now);
  if (!revocation) return std::unexpected(revocation.error());
  if (auto appended = vova::client::append_log_entry(
          account.log, account.aik, vova::client::LogEvent{vova::client::LogEvent::DeviceRevoked{*revocation}}, now);
      !appended) {
    return std::unexpected(appended.error());
  }
  auto encoded = vova::client::encode_log_entries(std::span(account.log).last(1));
  if (!encoded) return std::unexpected(encoded.error());
  return client.api().post_identity_log(*encoded);
}

// Download, open to a file, seal that file, upload: each step done before the next starts.
ClientResult<void> one_after_the_other(Client& client, const std::string& blob_id, const fs::path& dir) {
  if (auto fetched = vova::client::download_blob(client, blob_id, dir / "in"); !fetched) {
    return std::unexpected(fetched.error());
  }
  auto recipients = vova::client::envelope_recipients(client, dir / "in");
  if (!recipients) return std::unexpected(recipients.error());
  auto key = vova::client::own_kem_key_for(client, *recipients);
  if (!key) return std::unexpected(key.error());
  auto own = client.own_identity();
  if (!own) return std::unexpected(own.error());
  const vova::client::SignerDirectory every_device = vova::client::trusted_signers(
      std::span(&*own, 1), true, static_cast<int64_t>(vova::client::unix_now()));
  if (auto opened = vova::client::decrypt_to_file(client, dir / "in", dir / "plain", key->key,
                                                  vova::client::directory_lookup(every_device));
      !opened) {
    return std::unexpected(opened.error());
  }
  auto devices = client.recipient_devices({}, vova::kSuiteBase);
  if (!devices) return std::unexpected(devices.error());
  if (auto sealed = vova::client::seal_file(client, dir / "plain", dir / "sealed", *devices, vova::kSuiteBase);
      !sealed) {
    return std::unexpected(sealed.error());
  }
  auto uploaded = vova::client::upload_blob(client, dir / "sealed", "vault");
  if (!uploaded) return std::unexpected(uploaded.error());
  return {};
}

void BM_CloudReencrypt(benchmark::State& st) {
  auto account = make_account(2);
  if (!account) {
    st.SkipWithError("account setup failed");
    return;
  }
  const uint64_t size = static_cast<uint64_t>(st.range(0)) * kMiB;
  const LoopbackRun run(*account, "vova-rekey-bench", size);
  const fs::path& source = run.source();
  const ServerChild& child = run.child();
  if (!child.running()) {
    st.SkipWithError("server child did not start");
    return;
  }
  auto staying = open_client(*account, kStaying, run.dir() / "staying", child.api_port());
  auto leaving = open_client(*account, kLeaving, run.dir() / "leaving", child.api_port());
  if (!staying || !leaving) {
    st.SkipWithError("client setup failed");
    return;
  }
  // The leaving device files the entry, so that its revocation makes the content sealed anew.
  auto filed = vova::client::cloud_upload(*leaving, source, "", {});
  if (!filed) {
    st.SkipWithError(filed.error().message().c_str());
    return;
  }
  auto session = staying->ensure_session();
  auto listed = session ? staying->api().get_typed("/vault") : std::unexpected(session.error());
  if (!listed || listed->size() != 1) {
    st.SkipWithError("the entry is not listed");
    return;
  }
  const std::string original_blob = listed->front().blob_id;
  if (auto revoked = revoke_leaving(*account, *staying); !revoked) {
    st.SkipWithError(revoked.error().message().c_str());
    return;
  }
  const fs::path steps_dir = run.dir() / "steps";
  fs::create_directory(steps_dir);

  for (auto _ : st) {
    reset_peak_rss();
    const uint64_t baseline = status_kib("VmRSS");
    const auto start = Clock::now();
    auto rekeyed = vova::client::rewrap_cloud_vault(*staying, std::set<std::string>{listed->front().id});
    const double rekey_seconds = seconds_since(start);
    const uint64_t peak = status_kib("VmHWM");
    if (!rekeyed || *rekeyed != 1) {
      st.SkipWithError(rekeyed ? "the entry was not re-keyed" : rekeyed.error().message().c_str());
      return;
    }
    const auto steps_start = Clock::now();
    if (auto done = one_after_the_other(*staying, original_blob, steps_dir); !done) {
      st.SkipWithError(done.error().message().c_str());
      return;
    }
    const double steps_seconds = seconds_since(steps_start);
    st.SetIterationTime(rekey_seconds);
    st.counters["steps_seconds"] = steps_seconds;
    st.counters["rekey_vs_steps"] = rekey_seconds / steps_seconds;
    st.counters["peak_rss_above_MiB"] = peak > baseline ? static_cast<double>(peak - baseline) / 1024.0 : 0.0;
  }
  st.SetBytesProcessed(static_cast<int64_t>(size));
}

void rekey_sizes(benchmark::internal::Benchmark* b) {
  b->Arg(64);
  const char* large = std::getenv("VOVA_REKEY_BENCH_LARGE");
  if (large && std::string(large) == "1") b->Arg(1024);
}

// One iteration per size: once re-encrypted, the entry is this device's own and would only
// be readdressed by a second run.
BENCHMARK(BM_CloudReencrypt)->Apply(rekey_sizes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
