// The development bridge: lets the page, opened in an ordinary browser, run the same inner
// commands as the app command `vova`, over HTTP on the loopback interface. It is a
// development program only and never part of vova_desktop.
//
// Every request must name the loopback host (so that a web site cannot reach it through a
// name it resolves to 127.0.0.1), POSTs must carry the bearer token, and the only origin
// that cross-origin requests are accepted from is the development page's.
#pragma once

#include <map>
#include <string>

#include "vova/desktop/app_state.h"

namespace vova::desktop {

struct HttpRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct HttpResponse {
  int status = 200;
  std::map<std::string, std::string> headers;
  std::string body;
};

class DevBridge {
 public:
  static constexpr int kDefaultPort = 1430;
  // The largest body a request may carry: far above any command's arguments. Larger ones
  // are refused before they are read.
  static constexpr size_t kMaxBodyBytes = size_t{4} << 20;

  // `port` is the one the bridge listens on; requests must name it in their host.
  DevBridge(AppState& state, std::string token, std::string page_origin, int port);

  // Blocks until the command has replied. The request's body is wiped (its bytes zeroed)
  // as soon as the arguments are read from it, and in any case before the answer.
  HttpResponse handle(HttpRequest& request);

  // The answer to a request refused before its body was read (`request` without one), in
  // the bridge's form of an error, readable by the page.
  HttpResponse refusal(const HttpRequest& request, int status, const std::string& text) const;

 private:
  bool host_allowed(const HttpRequest& request) const;
  bool token_matches(const HttpRequest& request) const;
  // Names the page's origin back to it, so that its page may read the answer.
  HttpResponse for_origin(const HttpRequest& request, HttpResponse out) const;

  AppState& state_;
  std::string token_;
  std::string page_origin_;
  std::string loopback_host_;
  std::string localhost_host_;
};

}  // namespace vova::desktop
