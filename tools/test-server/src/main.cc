// vova-test-server: the test server as a program, for trying the client by hand and for
// running it against a local server. It serves on 127.0.0.1 until it receives SIGINT or
// SIGTERM, and prints "listening on <origin>" once it accepts connections.
//   vova-test-server [--ca-out FILE] [--http] [--port N] [--data DIR]
// --ca-out writes the test CA's certificate, which a client must trust to connect over TLS.
// --http serves plain HTTP instead of TLS (the client accepts it on the loopback address).
// --port listens on port N instead of a free one.
// --data keeps the server's state in DIR (created 0700 when missing), so that accounts,
//        logs, prekeys and queued items outlive a restart; without it, in memory only.
#include <charconv>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "vova/test_server/api_service.h"
#include "vova/test_server/test_pki.h"
#include "vova/test_server/test_server.h"

namespace {

struct Options {
  std::optional<std::string> ca_out;
  std::optional<std::string> data_dir;
  vova::test_server::TestServerOptions server;
};

std::optional<uint16_t> parse_port(std::string_view text) {
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) {
    return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view flag = argv[i];
    if (flag == "--http") {
      options.server.transport = vova::test_server::Transport::kPlainHttp;
      continue;
    }
    if (i + 1 == argc) return std::nullopt;
    std::string_view value = argv[++i];
    if (flag == "--ca-out") {
      options.ca_out = std::string(value);
    } else if (flag == "--data") {
      options.data_dir = std::string(value);
    } else if (flag == "--port") {
      auto port = parse_port(value);
      if (!port) return std::nullopt;
      options.server.port = *port;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vova::test_server;
  auto options = parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: %s [--ca-out FILE] [--http] [--port N] [--data DIR]\n", argv[0]);
    return 2;
  }
  if (options->ca_out) {
    std::ofstream out(*options->ca_out, std::ios::binary);
    out << kTestCaPem;
    if (!out.flush()) {
      std::fprintf(stderr, "cannot write %s\n", options->ca_out->c_str());
      return 1;
    }
  }

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Blocked before the server's threads start, so only sigwait below receives them.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  TestServer server(options->server);
  ApiService service(server);
  if (options->data_dir) {
    if (auto kept = service.keep_state_in(*options->data_dir); !kept) {
      std::fprintf(stderr, "%s: %s\n", options->data_dir->c_str(), kept.error().c_str());
      return 1;
    }
  }
  if (auto started = server.start(); !started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 1;
  }
  std::printf("listening on %s\n", server.origin().c_str());
  std::fflush(stdout);

  int received = 0;
  sigwait(&signals, &received);
  server.stop();
  return 0;
}
