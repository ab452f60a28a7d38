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

  // `port` is the one the bridge listens on; requests must name it in their host.
  DevBridge(AppState& state, std::string token, std::string page_origin, int port);

  // Blocks until the command has replied.
  HttpResponse handle(const HttpRequest& request);

 private:
  bool host_allowed(const HttpRequest& request) const;
  bool token_matches(const HttpRequest& request) const;

  AppState& state_;
  std::string token_;
  std::string page_origin_;
  std::string loopback_host_;
  std::string localhost_host_;
};

}  // namespace vova::desktop
