// The local vault's add and export of one file beside the bare envelope seal and open of
// the same file in the same run, with the peak resident memory each vault round trip
// reached above what the process held before it. The 64 MiB case runs always; set
// VOVA_VAULT_BENCH_LARGE=1 for the 1 GiB case as well.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_files.h"
#include "vova/client/keystore/client.h"
#include "vova/client/keystore/device_keys.h"
#include "vova/client/keystore/keystore.h"
#include "vova/client/keystore/state_file.h"
#include "vova/client/vault/local_vault.h"
#include "vova/envelope/open.h"
#include "vova/envelope/seal.h"
#include "vova/envelope/temp_file.h"

namespace {

namespace fs = std::filesystem;
using vova::client::Client;

using vova::bench::Clock;
using vova::bench::kMiB;
using vova::bench::reset_peak_rss;
using vova::bench::Scratch;
using vova::bench::seconds_since;
using vova::bench::status_kib;
using vova::bench::write_source;

// Creates a profile in dir with a key store holding the given secrets and a state file with fixed
// ids, then opens it. The same protector value creates the key store and opens the account, so the
// two always match.
Client open_bench_account(const fs::path& dir, const vova::client::NewDeviceKeys& keys) {
  fs::create_directory(dir);
  const auto paths = vova::client::account_file_paths(dir);
  const vova::client::KeystoreProtector protector =
      vova::client::PassphraseProtector{vova::client::secret_text("bench"), vova::Argon2Params{8, 1, 1}};
  auto keystore = vova::client::create_keystore(paths.keystore, protector, keys.secrets);
  vova::client::State state;
  state.account_id = "6f1c1e0e-3c51-4c6c-9d1e-1f0e5d3a2b11";
  state.device_id = "0c2d7b55-8a8e-4f2e-bb54-3d7e1a9f0a42";
  (void)vova::client::store_state(paths.state, state, *keystore);
  return std::move(*vova::client::open_account(dir, protector));
}

// Seal to a file, then open to a file: the envelope's own cost of the vault round trip.
bool envelope_round_trip(const vova::client::NewDeviceKeys& keys, const fs::path& source,
                         const fs::path& sealed, const fs::path& opened) {
  // The verifier comes from the same device's signing key, and the lookup below returns it for any
  // digest, so the signature this function just made is accepted.
  const vova::HybridVerifyingKey verifier = keys.signing.verifying_key();
  {
    auto out = vova::TempFile::create_beside(sealed);
    auto in = vova::FileReader::open(source);
    const vova::SealParams params{.recipients = {keys.kem.public_key()},
                                  .signer = keys.signing,
                                  .metadata = vova::EnvelopeMetadata::make(vova::ContentKind::File, "a", "d"),
                                  .chunk_size = vova::kFileChunkSize,
                                  .suite = vova::kSuiteBase};
    if (!out || !in || !vova::seal_envelope(params, std::move(*in), out->writer()) || !out->commit()) {
      return false;
    }
  }
  auto out = vova::TempFile::create_beside(opened);
  auto in = vova::FileReader::open(sealed);
  const vova::AcceptedSuites accepted{vova::kSuiteBase};
  return out && in &&
         vova::open_envelope(std::move(*in), out->writer(), keys.kem, accepted,
                             [&](const vova::Digest48&) { return std::optional(verifier); }) &&
         out->commit();
}

void BM_VaultAddExport(benchmark::State& st) {
  // Static, so the device secrets are generated once and shared by both size arguments and every
  // iteration.
  static const auto keys = *vova::client::generate_device_secrets();
  const uint64_t size = static_cast<uint64_t>(st.range(0)) * kMiB;
  Scratch scratch("vova-vault-bench");
  Client client = open_bench_account(scratch.path() / "profile", keys);
  const fs::path source = scratch.path() / "source.bin";
  // The source file is written once, outside the timed loop.
  write_source(source, size);

  double vault_seconds = 0, envelope_seconds = 0;
  uint64_t peak_above_kib = 0;
  // Starts false, so the first iteration flips it to true and runs the vault first; over four
  // iterations each order runs twice.
  bool vault_first = false;
  for (auto _ : st) {
    // Each side in turn goes first, so neither always meets the other's unwritten pages.
    vault_first = !vault_first;
    auto run_envelope = [&] {
      const auto start = Clock::now();
      const bool ok = envelope_round_trip(keys, source, scratch.path() / "sealed", scratch.path() / "opened");
      envelope_seconds += seconds_since(start);
      return ok;
    };
    // The envelope runs before the vault only on iterations where vault_first is false.
    if (!vault_first && !run_envelope()) {
      st.SkipWithError("envelope round trip failed");
      return;
    }
    // Resetting the peak and then reading VmRSS makes VmHWM afterwards the highest residency since
    // this point. The difference is taken only when the peak is higher, so the unsigned
    // subtraction never wraps, and the largest one across iterations is kept.
    reset_peak_rss();
    const uint64_t baseline = status_kib("VmRSS");
    const auto start = Clock::now();
    auto item = vova::client::vault_add(client, source, "", {});
    // Export runs only if add succeeded; otherwise add's error is carried forward, so one check
    // below covers both steps.
    auto exported = item ? vova::client::vault_export(client, item->id, scratch.path() / "exported")
                         : vova::client::ClientResult<uint64_t>(std::unexpected(item.error()));
    // The timer stops and VmHWM is read before the errors are checked, so the measurement covers
    // only add and export.
    const double seconds = seconds_since(start);
    const uint64_t peak = status_kib("VmHWM");
    if (peak > baseline) peak_above_kib = std::max(peak_above_kib, peak - baseline);
    if (!exported) {
      st.SkipWithError(exported.error().message().c_str());
      return;
    }
    // The reported iteration time is the vault round trip alone; the envelope time appears only in
    // the counters.
    st.SetIterationTime(seconds);
    vault_seconds += seconds;
    (void)vova::client::vault_delete(client, item->id);
    if (vault_first && !run_envelope()) {
      st.SkipWithError("envelope round trip failed");
      return;
    }
  }
  // Total bytes are size times iterations, e.g. 64 MiB × 4 = 256 MiB, so envelope_MiBps is 256
  // divided by the summed envelope seconds.
  const double bytes = static_cast<double>(size) * static_cast<double>(st.iterations());
  st.SetBytesProcessed(static_cast<int64_t>(bytes));
  st.counters["envelope_MiBps"] = bytes / kMiB / envelope_seconds;
  st.counters["vault_MiBps"] = bytes / kMiB / vault_seconds;
  // Envelope over vault time: an envelope total of 2 s against a vault total of 4 s gives 0.5,
  // meaning the vault took twice as long.
  st.counters["vault_vs_envelope"] = envelope_seconds / vault_seconds;
  st.counters["peak_rss_above_MiB"] = static_cast<double>(peak_above_kib) / 1024.0;
}

void vault_sizes(benchmark::internal::Benchmark* b) {
  b->Arg(64);
  const char* large = std::getenv("VOVA_VAULT_BENCH_LARGE");
  // The 1 GiB case is added only when the variable is exactly "1".
  if (large && std::string(large) == "1") b->Arg(1024);
}

// Exactly four iterations, timed manually from the vault round trip.
BENCHMARK(BM_VaultAddExport)->Apply(vault_sizes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace
