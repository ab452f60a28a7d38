// What the cloud vault benchmarks share: an account of a few devices made here, the test
// server in a child process (so that the benchmark process's resident size and processor
// time are the client's alone) with plain upload and download routes beside its API, and an
// unlocked client of one of the devices pointed at it over plain HTTP.
#pragma once

#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
#include "vova/envelope/file_io.h"
#include "vova/test_server/api_service.h"
#include "vova/test_server/test_server.h"

namespace vova::bench {

struct BenchDevice {
  std::string device_id;
  client::NewDeviceKeys keys;
};

// An account made here; the server registers its log.
struct BenchAccount {
  std::string account_id;
  HybridSigningKey aik;
  client::IdentityLog log;
  std::vector<BenchDevice> devices;
};

inline std::optional<BenchAccount> make_account(size_t device_count) {
  auto aik = HybridSigningKey::generate(1);
  auto account_id = client::new_random_uuid();
  if (!aik || !account_id) return std::nullopt;
  const uint64_t now = client::unix_now();
  auto log = client::new_identity_log(*aik, *account_id, now);
  if (!log) return std::nullopt;
  BenchAccount account{*account_id, std::move(*aik), std::move(*log), {}};
  for (size_t i = 0; i < device_count; ++i) {
    auto device_id = client::new_random_uuid();
    auto keys = client::generate_device_secrets();
    if (!device_id || !keys) return std::nullopt;
    client::DeviceCert draft{.account_id = account.account_id,
                             .device_id = *device_id,
                             .name = "device " + std::to_string(i),
                             .kind = 1,
                             .serial = account.log.size(),
                             .primary = client::SuiteKeySet{keys->signing.verifying_key(), keys->kem.public_key()},
                             .extra_keys = keys->key_sets};
    auto cert = client::issue_device_cert(account.aik, std::move(draft), static_cast<int64_t>(now));
    if (!cert || !client::append_log_entry(account.log, account.aik,
                                           client::LogEvent{client::LogEvent::DeviceAdded{*cert}}, now)) {
      return std::nullopt;
    }
    account.devices.push_back({*device_id, std::move(*keys)});
  }
  return account;
}

// The plain routes beside the API on the same server: each PUT of /plain writes its body to
// a new file in `dir` a block at a time and a GET of /plain sends the latest such file back
// a block at a time, as the blob routes do with a new file per blob, so that a plain round
// trip moves the same bytes through the same server, sockets and disk as a blob, only
// unsealed.
inline void add_plain_routes(test_server::TestServer& server, const std::filesystem::path& dir) {
  auto latest = std::make_shared<std::filesystem::path>();
  auto mutex = std::make_shared<std::mutex>();
  server.route_reading("PUT", "/plain", [dir, latest, mutex, count = 0](const httplib::Request&,
                                                                        httplib::Response& res,
                                                                        const httplib::ContentReader& read) mutable {
    const std::filesystem::path stored = dir / ("plain-" + std::to_string(++count));
    // The same file writer as the client's files, in blocks as the blob files are written.
    auto out = FileWriter::create(stored);
    std::string block;
    block.reserve(kMiB);
    bool ok = out.has_value();
    read([&](const char* data, size_t length) {
      block.append(data, length);
      if (ok && block.size() >= kMiB) {
        ok = out->write(as_bytes(block)).has_value();
        block.clear();
      }
      return true;
    });
    ok = ok && out->write(as_bytes(block)) && out->flush() && out->close();
    res.status = ok ? 204 : 500;
    std::lock_guard lock(*mutex);
    *latest = stored;
  });
  server.route("GET", "/plain", [latest, mutex](const httplib::Request&, httplib::Response& res) {
    std::filesystem::path stored;
    {
      std::lock_guard lock(*mutex);
      stored = *latest;
    }
    auto in = std::make_shared<std::ifstream>(stored, std::ios::binary);
    auto block = std::make_shared<std::string>();
    std::error_code error;
    const uint64_t size = std::filesystem::file_size(stored, error);
    if (error) {
      res.status = 404;
      return;
    }
    res.set_chunked_content_provider("application/octet-stream",
                                     [in, block, size](size_t offset, httplib::DataSink& sink) {
      block->resize(static_cast<size_t>(std::min<uint64_t>(size - offset, kMiB)));
      in->read(block->data(), static_cast<std::streamsize>(block->size()));
      if (static_cast<size_t>(in->gcount()) != block->size() || !sink.write(block->data(), block->size())) {
        return false;
      }
      if (offset + block->size() == size) sink.done();
      return true;
    });
  });
}

// The child: the API service on plain HTTP with the plain routes beside it (their files in
// `dir`). Writes its port to `report` and serves until `report` is closed by the parent or
// the parent is gone; then ends the service, whose blob files go with it.
[[noreturn]] inline void serve(const BenchAccount& account, const std::filesystem::path& dir,
                               int control, int report) {
  {
    test_server::TestServer server({.transport = test_server::Transport::kPlainHttp});
    test_server::ApiService service(server);
    auto encoded = client::encode_log_entries(account.log);
    if (!encoded || !service.create_account("alice", *encoded)) _exit(1);
    add_plain_routes(server, dir);
    if (!server.start()) _exit(1);

    const uint16_t port = server.port();
    if (write(report, &port, sizeof port) != sizeof port) _exit(1);
    close(report);
    char ignored;
    while (read(control, &ignored, 1) > 0) {
    }
    server.stop();
  }
  _exit(0);
}

class ServerChild {
 public:
  ServerChild(const BenchAccount& account, const std::filesystem::path& dir) {
    int control[2], report[2];
    if (pipe(control) != 0 || pipe(report) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(control[1]);
      close(report[0]);
      serve(account, dir, control[0], report[1]);
    }
    close(control[0]);
    close(report[1]);
    control_ = control[1];
    uint16_t port = 0;
    if (pid_ > 0 && read(report[0], &port, sizeof port) == sizeof port) api_port_ = port;
    close(report[0]);
  }
  ServerChild(const ServerChild&) = delete;
  ServerChild& operator=(const ServerChild&) = delete;
  ~ServerChild() {
    if (control_ >= 0) close(control_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool running() const { return api_port_ != 0; }
  uint16_t api_port() const { return api_port_; }

 private:
  pid_t pid_ = -1;
  int control_ = -1;
  uint16_t api_port_ = 0;
};

// A scratch folder holding a source file of `size` bytes, and a server child whose plain
// routes keep their file there.
class LoopbackRun {
 public:
  LoopbackRun(const BenchAccount& account, const std::string& name, uint64_t size)
      : scratch_(name), source_(written_source(scratch_, size)), child_(account, scratch_.path()) {}

  const std::filesystem::path& dir() const { return scratch_.path(); }
  const std::filesystem::path& source() const { return source_; }
  const ServerChild& child() const { return child_; }

 private:
  static std::filesystem::path written_source(const Scratch& scratch, uint64_t size) {
    std::filesystem::path path = scratch.path() / "source.bin";
    write_source(path, size);
    return path;
  }

  Scratch scratch_;
  std::filesystem::path source_;
  ServerChild child_;
};

// The unlocked client of the account's device `device`, in a new account folder `dir`.
inline std::optional<client::Client> open_client(const BenchAccount& account, size_t device,
                                                 const std::filesystem::path& dir, uint16_t port,
                                                 const std::string& username = "alice") {
  std::filesystem::create_directory(dir);
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  const auto paths = client::account_file_paths(dir);
  const client::KeystoreProtector protector =
      client::PassphraseProtector{client::secret_text("bench"), Argon2Params{8, 1, 1}};
  auto keystore = client::create_keystore(paths.keystore, protector, account.devices.at(device).keys.secrets);
  auto verified = client::verify_identity_log(account.log);
  if (!keystore || !verified) return std::nullopt;
  client::State state;
  state.server = origin;
  state.account_id = account.account_id;
  state.username = username;
  state.device_id = account.devices.at(device).device_id;
  state.device_name = "device " + std::to_string(device);
  state.device_kind = "desktop";
  state.own_pin = client::pin_for(*verified, true);
  if (!client::store_state(paths.state, state, *keystore)) return std::nullopt;
  auto opened = client::open_account(dir, protector);
  auto api = client::ApiClient::create(origin);
  if (!opened || !api) return std::nullopt;
  opened->api() = std::move(*api);
  return std::move(*opened);
}

}  // namespace vova::bench
