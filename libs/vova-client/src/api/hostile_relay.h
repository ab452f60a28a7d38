// The test server as a hostile relay: the service answers every request as usual, then the
// answers of chosen routes are rewritten before they leave, as a relay that keeps, replays,
// inflates or invents what it passes on would.
#pragma once

#include <mutex>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "vova/test_server/test_server.h"

namespace vova::client::testing {

class HostileRelay {
 public:
  explicit HostileRelay(test_server::TestServer& server) : server_(server) {
    server_.on_handled([this](const httplib::Request& req, httplib::Response& res) { rewrite(req, res); });
  }
  HostileRelay(const HostileRelay&) = delete;
  HostileRelay& operator=(const HostileRelay&) = delete;
  ~HostileRelay() { server_.on_handled({}); }

  // From now on, `replace` rewrites the service's answer to every `method` request whose
  // path (without "/api/v1") matches `pattern` whole.
  void replace(std::string method, const std::string& pattern, test_server::Handler replace) {
    std::lock_guard lock(mutex_);
    rules_.push_back(Rule{std::move(method), std::regex(pattern), std::move(replace)});
  }

  // An answer of `body` in place of whatever the service had, streamed one included.
  static void answer_with(httplib::Response& res, std::string body,
                          const std::string& type = "application/octet-stream") {
    if (res.content_provider_resource_releaser_) res.content_provider_resource_releaser_(false);
    res.content_provider_ = nullptr;
    res.content_provider_resource_releaser_ = nullptr;
    res.is_chunked_content_provider_ = false;
    res.status = 200;
    res.set_content(std::move(body), type);
  }

 private:
  struct Rule {
    std::string method;
    std::regex pattern;
    test_server::Handler replace;
  };

  void rewrite(const httplib::Request& req, httplib::Response& res) {
    constexpr std::string_view kApi = "/api/v1";
    const std::string path = req.path.starts_with(kApi) ? req.path.substr(kApi.size()) : req.path;
    std::vector<test_server::Handler> matching;
    {
      std::lock_guard lock(mutex_);
      for (const Rule& rule : rules_) {
        if (rule.method == req.method && std::regex_match(path, rule.pattern)) matching.push_back(rule.replace);
      }
    }
    for (const auto& replace : matching) replace(req, res);
  }

  test_server::TestServer& server_;
  std::mutex mutex_;
  std::vector<Rule> rules_;
};

}  // namespace vova::client::testing
