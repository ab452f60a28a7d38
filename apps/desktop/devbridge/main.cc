// vova_devbridge [--origin ORIGIN]: serves the inner commands on 127.0.0.1:1430 for the page
// opened in a browser from ORIGIN (the page's development server, http://127.0.0.1:1420, by
// default). Prints the address to open, with a fresh token in its fragment.

#include <httplib.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dev_bridge.h"
#include "vova/crypto/random.h"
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

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  std::string origin = "http://127.0.0.1:1420";
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--origin" && i + 1 < argc) {
      origin = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--origin ORIGIN]\n", argv[0]);
      return 2;
    }
  }
  auto profile_dir =
      vova::desktop::profile_dir_from_environment([](const char* name) { return std::getenv(name); });
  if (!profile_dir) {
    std::fprintf(stderr, "%s\n", profile_dir.error().c_str());
    return 1;
  }
  auto secret = vova::random_array<32>();
  if (!secret) {
    std::fputs("no random source\n", stderr);
    return 1;
  }
  const std::string token = hex(secret->span());

  vova::desktop::AppState state(*profile_dir, vova::desktop::desktop_commands());
  vova::desktop::DevBridge bridge(state, token, origin);
  httplib::Server server;
  server.set_tcp_nodelay(true);
  auto serve = [&](const httplib::Request& req, httplib::Response& res) {
    vova::desktop::HttpRequest request{req.method, req.path, {}, req.body};
    for (const auto& [name, value] : req.headers) request.headers[lower(name)] = value;
    vova::desktop::HttpResponse response = bridge.handle(request);
    res.status = response.status;
    for (const auto& [name, value] : response.headers) {
      if (name != "content-type") res.set_header(name, value);
    }
    res.set_content(response.body, response.headers.count("content-type")
                                       ? response.headers["content-type"].c_str()
                                       : "text/plain");
  };
  server.Post(R"(/.*)", serve);
  server.Options(R"(/.*)", serve);
  server.Get(R"(/.*)", serve);

  if (!server.bind_to_port("127.0.0.1", vova::desktop::DevBridge::kPort)) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", vova::desktop::DevBridge::kPort);
    return 1;
  }
  std::printf("%s/#devbridge=%s\n", origin.c_str(), token.c_str());
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
