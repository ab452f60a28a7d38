// vova_devbridge [--origin ORIGIN] [--port PORT]: serves the inner commands on
// 127.0.0.1:PORT (1430 by default; 0 takes any free port) for the page opened in a browser
// from ORIGIN (the page's development server, http://127.0.0.1:1420, by default). Prints the
// address to open: its fragment carries a fresh token, the bridge's port and, when
// VOVA_SERVER_ORIGIN is set, the server origin the page should use. VOVA_TEST_CA_FILE names a
// PEM file of certificates trusted beside the built-in roots, for a test server's own CA.

#include <httplib.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dev_bridge.h"
#include "vova/crypto/random.h"
#include "vova/crypto/secure.h"
#include "vova/http_guard/guarded_server.h"
#include "vova/desktop/app_config.h"
#include "vova/desktop/desktop_commands.h"
#include "vova/desktop/profile.h"

namespace {

std::string hex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

bool parse_port(const char* text, int& port) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 0 || value > 65535) return false;
  port = static_cast<int>(value);
  return true;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  std::string origin = "http://127.0.0.1:1420";
  int port = vova::desktop::DevBridge::kDefaultPort;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--origin" && has_value) {
      origin = argv[++i];
    } else if (!(arg == "--port" && has_value && parse_port(argv[++i], port))) {
      std::fprintf(stderr, "usage: %s [--origin ORIGIN] [--port PORT]\n", argv[0]);
      return 2;
    }
  }
  const auto getenv = [](const char* name) { return std::getenv(name); };
  const auto server = vova::desktop::server_origin_setting(getenv);
  if (server && !vova::desktop::is_server_origin(*server)) {
    std::fprintf(stderr, "%s is not a server origin: %s\n",
                 vova::desktop::kServerOriginVariable.data(), server->c_str());
    return 2;
  }
  auto profile_dir = vova::desktop::profile_dir_from_environment(getenv);
  if (!profile_dir) {
    std::fprintf(stderr, "%s\n", profile_dir.error().c_str());
    return 1;
  }
  vova::desktop::CommandOptions options;
  auto roots = vova::desktop::extra_roots_setting(getenv);
  if (!roots) {
    std::fprintf(stderr, "%s\n", roots.error().c_str());
    return 1;
  }
  options.transport.extra_roots_pem = std::move(*roots);
  auto secret = vova::random_array<32>();
  if (!secret) {
    std::fputs("no random source\n", stderr);
    return 1;
  }
  const std::string token = hex(secret->span());

  // Silent and slow connections are closed after a few seconds, and enough of them are
  // served at once that the page's own requests do not wait behind them.
  vova::http_guard::GuardedServer http;
  http.set_tcp_nodelay(true);
  http.set_payload_max_length(vova::desktop::DevBridge::kMaxBodyBytes);
  if (port == 0) {
    port = http.bind_to_any_port("127.0.0.1");
  } else if (!http.bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port <= 0) {
    std::fputs("cannot listen on 127.0.0.1\n", stderr);
    return 1;
  }

  vova::desktop::AppState state(*profile_dir, vova::desktop::desktop_commands(options));
  vova::desktop::DevBridge bridge(state, token, origin, port);
  // Never with a body: a command's body is read by `serve_body` alone.
  const auto request_of = [](const httplib::Request& req) {
    vova::desktop::HttpRequest request{req.method, req.path, {}, {}};
    for (const auto& [name, value] : req.headers) request.headers[lower(name)] = value;
    return request;
  };
  const auto answer = [](vova::desktop::HttpResponse response, httplib::Response& res) {
    res.status = response.status;
    for (const auto& [name, value] : response.headers) {
      if (name != "content-type") res.set_header(name, value);
    }
    res.set_content(response.body, response.headers.count("content-type")
                                       ? response.headers["content-type"].c_str()
                                       : "text/plain");
  };
  // Runs before a body is read: one that cannot be held within the limit never is.
  http.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    auto refused = vova::http_guard::body_refusal(req, vova::desktop::DevBridge::kMaxBodyBytes);
    if (!refused) return httplib::Server::HandlerResponse::Unhandled;
    answer(bridge.refusal(request_of(req), refused->status, refused->text), res);
    return httplib::Server::HandlerResponse::Handled;
  });
  auto serve = [&](const httplib::Request& req, httplib::Response& res) {
    vova::desktop::HttpRequest request = request_of(req);
    answer(bridge.handle(request), res);
  };
  // The body goes straight into the bridge's request, never into the library's: handle()
  // wipes it, and with it the only copy of what the page sent (a passphrase among it). The
  // pre-routing check let through only a body of a known length within the limit, so the
  // buffer reserved for it never moves.
  auto serve_body = [&](const httplib::Request& req, httplib::Response& res,
                        const httplib::ContentReader& content) {
    vova::desktop::HttpRequest request = request_of(req);
    const std::string announced = req.get_header_value("Content-Length");
    size_t length = 0;
    std::from_chars(announced.data(), announced.data() + announced.size(), length);
    request.body.reserve(length);
    const bool read = content([&request](const char* data, size_t size) {
      if (size > request.body.capacity() - request.body.size()) return false;
      request.body.append(data, size);
      return true;
    });
    if (!read) {
      vova::secure_wipe(request.body.data(), request.body.size());
      answer(bridge.refusal(request, 400, "the body could not be read"), res);
      return;
    }
    answer(bridge.handle(request), res);
  };
  http.Post(R"(/.*)", serve_body);
  http.Options(R"(/.*)", serve);
  http.Get(R"(/.*)", serve);

  const std::string server_param = server ? "&server=" + *server : "";
  std::printf("%s/#devbridge=%s&bridge=%d%s\n", origin.c_str(), token.c_str(), port,
              server_param.c_str());
  std::fflush(stdout);
  return http.listen_after_bind() ? 0 : 1;
}
