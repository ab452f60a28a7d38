// vova-test-server: the test server as a program, for trying the client by hand and for
// running it against a local server. It serves on 127.0.0.1 until it receives SIGINT or
// SIGTERM, and prints "listening on <origin>" once it accepts connections.
//   vova-test-server [--ca-out FILE] [--http] [--port N] [--data DIR]
//                    [--release VERSION PACKAGE SIGNATURE] [--page-origin ORIGIN]...
// --ca-out writes the test CA's certificate, which a client must trust to connect over TLS.
// --http serves plain HTTP instead of TLS (the client accepts it on the loopback address),
//        through the guard that bounds each request's head, body and time. The TLS mode
//        has none of those bounds: it is for tests only.
// --help prints the usage and what the modes are for.
// --port listens on port N instead of a free one.
// --data keeps the server's state in DIR (created 0700 when missing), so that accounts,
//        logs, prekeys and queued items outlive a restart; without it, in memory only.
// --release offers a release: the update feed names VERSION with the PACKAGE file (the
//        program's executable) and its minisign SIGNATURE file, and "/version.json" names
//        VERSION as the page's newest build. The desktop window's page (vova://app) and the
//        page's development server (http://127.0.0.1:1420) may read "/version.json";
// --page-origin lets the page of one more origin read it (a page served on another port).
#include <algorithm>
#include <cctype>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vova/client/common/read_file.h"
#include "vova/test_server/api_service.h"
#include "vova/test_server/test_pki.h"
#include "vova/test_server/test_server.h"
#include "vova/test_server/update_routes.h"

namespace {

// The pages that read "/version.json" from this server: the desktop window's own origin
// and the page's development server.
const char* const kPageOrigins[] = {"vova://app", "http://127.0.0.1:1420"};

// The package is held in memory while the server runs.
constexpr uint64_t kMaxReleaseFileBytes = uint64_t{1} << 30;

struct ReleaseFiles {
  std::string version;
  std::string package_file;
  std::string signature_file;
};

struct Options {
  std::optional<std::string> ca_out;
  std::optional<std::string> data_dir;
  std::optional<ReleaseFiles> release;
  std::vector<std::string> page_origins{std::begin(kPageOrigins), std::end(kPageOrigins)};
  vova::test_server::TestServerOptions server;
};

// The version becomes part of the package's address and of a route's pattern, so it keeps
// to the characters of a semantic version.
bool is_version_text(std::string_view text) {
  if (text.empty()) return false;
  return std::ranges::all_of(text, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+';
  });
}

// A scheme, "://" and a host with an optional port; no path, as browsers send an origin.
bool is_origin_text(std::string_view text) {
  const size_t colon = text.find("://");
  if (colon == 0 || colon == std::string_view::npos || colon + 3 == text.size()) return false;
  return std::ranges::all_of(text.substr(colon + 3), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
  });
}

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
    if (flag == "--release") {
      if (argc - i <= 3 || !is_version_text(argv[i + 1])) return std::nullopt;
      options.release = ReleaseFiles{argv[i + 1], argv[i + 2], argv[i + 3]};
      i += 3;
      continue;
    }
    if (i + 1 == argc) return std::nullopt;
    std::string_view value = argv[++i];
    if (flag == "--ca-out") {
      options.ca_out = std::string(value);
    } else if (flag == "--data") {
      options.data_dir = std::string(value);
    } else if (flag == "--page-origin") {
      if (!is_origin_text(value)) return std::nullopt;
      options.page_origins.emplace_back(value);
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
  constexpr const char* kUsage =
      "usage: %s [--ca-out FILE] [--http] [--port N] [--data DIR]\n"
      "          [--release VERSION PACKAGE SIGNATURE] [--page-origin ORIGIN]...\n";
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::printf(kUsage, argv[0]);
    std::printf(
        "Serves on 127.0.0.1 over TLS with the test CA's certificate, or with --http over plain\n"
        "HTTP. Only --http bounds what a request may cost (its head, body and time), as any\n"
        "process on the machine can connect: the TLS mode is for tests only.\n");
    return 0;
  }
  auto options = parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr, kUsage, argv[0]);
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

  // Nobody reads the request log of the program: kept, it would grow with every request.
  options->server.keep_request_log = false;
  TestServer server(options->server);
  ApiService service(server);
  if (options->data_dir) {
    if (auto kept = service.keep_state_in(*options->data_dir); !kept) {
      std::fprintf(stderr, "%s: %s\n", options->data_dir->c_str(), kept.error().c_str());
      return 1;
    }
  }
  if (options->release) {
    auto release = std::make_shared<UpdateRelease>();
    release->version = release->build = options->release->version;
    release->page_origins = options->page_origins;
    for (auto [path, bytes] : {std::pair{&options->release->package_file, &release->package},
                               std::pair{&options->release->signature_file, &release->signature}}) {
      auto read = vova::client::read_whole_file(*path, kMaxReleaseFileBytes);
      if (!read) {
        std::fprintf(stderr, "%s\n", read.error().message().c_str());
        return 1;
      }
      *bytes = std::move(*read);
    }
    add_update_routes(server, std::move(release));
  } else {
    add_no_release_routes(server, options->page_origins);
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
