#include "dev_bridge.h"

#include <gtest/gtest.h>

namespace vova::desktop {
namespace {

// Used both as the bridge's token and in every Authorization header, so only the cases that alter
// it fail the token check.
const std::string kToken = "0123456789abcdef0123456789abcdef";
const std::string kPage = "http://127.0.0.1:1420";

// The body defaults to "{}". Host, origin and token all match the fixture's bridge.
HttpRequest request(std::string method, std::string path, std::string body = "{}") {
  HttpRequest r{std::move(method), std::move(path), {}, std::move(body)};
  r.headers["host"] = "127.0.0.1:1430";
  r.headers["origin"] = kPage;
  r.headers["authorization"] = "Bearer " + kToken;
  return r;
}

class DevBridgeTest : public ::testing::Test {
 protected:
  // The tests expect no profile in this folder: status reports profile_exists false.
  AppState state_{std::filesystem::temp_directory_path() / "vova-devbridge-test-none"};
  DevBridge bridge_{state_, kToken, kPage, DevBridge::kDefaultPort};
};

TEST_F(DevBridgeTest, RunsCommandsForTheTokenHolder) {
  // Because request() sets Origin to kPage, a handled request also gets the page's origin back.
  HttpRequest status = request("POST", "/rpc/status");
  HttpResponse ok = bridge_.handle(status);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(Json::parse(ok.body),
            (Json{{"account", nullptr}, {"profile_exists", false}, {"unlocked", false}}));
  EXPECT_EQ(ok.headers["access-control-allow-origin"], kPage);

  HttpRequest sync = request("POST", "/rpc/sync");
  HttpResponse locked = bridge_.handle(sync);
  EXPECT_EQ(locked.status, 500);
  EXPECT_EQ(Json::parse(locked.body), (Json{{"error", "Locked"}}));

  // Without Origin the command still runs, but no CORS header is added.
  HttpRequest no_origin = request("POST", "/rpc/lock");
  no_origin.headers.erase("origin");
  HttpResponse same_origin = bridge_.handle(no_origin);
  EXPECT_EQ(same_origin.status, 200);
  EXPECT_FALSE(same_origin.headers.contains("access-control-allow-origin"));
}

TEST_F(DevBridgeTest, RefusesEverythingElse) {
  struct Case {
    const char* what;
    HttpRequest req;
    int status;
  };
  auto with = [](HttpRequest r, const std::string& name, const std::string& value) {
    r.headers[name] = value;
    return r;
  };
  auto without = [](HttpRequest r, const std::string& name) {
    r.headers.erase(name);
    return r;
  };
  const HttpRequest post = request("POST", "/rpc/status");
  std::string longer = kToken + "0";
  std::string shorter = kToken.substr(1);
  // Each case makes one change to a request that would otherwise get 200. Its status is that of
  // the first check that fails, since handle stops there.
  Case cases[] = {
      {"no token", without(post, "authorization"), 401},
      {"wrong token", with(post, "authorization", "Bearer " + std::string(kToken.size(), '0')), 401},
      {"longer token", with(post, "authorization", "Bearer " + longer), 401},
      {"shorter token", with(post, "authorization", "Bearer " + shorter), 401},
      {"no scheme", with(post, "authorization", kToken), 401},
      {"other origin", with(post, "origin", "https://evil.test"), 403},
      {"wildcard-ish origin", with(post, "origin", "null"), 403},
      {"rebound host", with(post, "host", "evil.test:1430"), 421},
      {"no host", without(post, "host"), 421},
      {"another bridge's port", with(post, "host", "127.0.0.1:1431"), 421},
      {"not rpc", request("POST", "/status"), 404},
      {"GET", request("GET", "/rpc/status"), 405},
      {"body not JSON", request("POST", "/rpc/status", "{"), 400},
  };
  // Copies each request, because handle takes it by reference and wipes its body.
  for (const Case& c : cases) {
    HttpRequest req = c.req;
    HttpResponse r = bridge_.handle(req);
    EXPECT_EQ(r.status, c.status) << c.what;
    // A refusal for a foreign origin must not carry the allow-origin header, or that origin's page
    // could read it.
    if (c.req.headers.contains("origin") && c.req.headers.at("origin") != kPage) {
      EXPECT_FALSE(r.headers.contains("access-control-allow-origin")) << c.what;
    }
  }
}

// A status call ignores its arguments: only what they would cost decides.
TEST_F(DevBridgeTest, BoundsWhatArgumentsCostBeforeParsingThem) {
  // nested(d) is d arrays inside one another, giving depth d and d values. So 64 meets the depth
  // limit of 64 and 65 exceeds it.
  const auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // An array of `count` strings: count + 1 values.
  const auto strings = [](size_t count) {
    std::string out = "[";
    // strings(65,535) makes 65,535 strings plus the array, which is exactly the 65,536-value
    // limit; strings(65,536) is one over.
    for (size_t i = 0; i < count; ++i) out += i == 0 ? "\"a\"" : ",\"a\"";
    return out + "]";
  };
  struct Case {
    std::string body;
    int status;
  };
  // The last case stays within both limits but is unterminated, so it gets 400, not 413.
  const Case cases[] = {
      {nested(64), 200},
      {nested(65), 413},
      {nested(100'000), 413},
      {strings(65'535), 200},
      {strings(65'536), 413},
      {strings(570'000), 413},
      {"[" + nested(63) + ",", 400},
  };
  for (const Case& c : cases) {
    HttpRequest req = request("POST", "/rpc/status", c.body);
    HttpResponse r = bridge_.handle(req);
    EXPECT_EQ(r.status, c.status) << c.body.substr(0, 40) << " (" << c.body.size() << " bytes)";
  }
}

// The raw body carries what the arguments carry: a passphrase is not left in it, whether
// the command ran or the request was refused before or after its body was read.
TEST_F(DevBridgeTest, TheBodyIsWipedOnceRead) {
  const std::string unlock = R"({"passphrase": "correct horse battery"})";
  struct Case {
    const char* what;
    HttpRequest req;
  };
  HttpRequest no_token = request("POST", "/rpc/unlock", unlock);
  no_token.headers.erase("authorization");
  const Case cases[] = {
      {"a command that ran", request("POST", "/rpc/unlock", unlock)},
      {"not JSON", request("POST", "/rpc/unlock", unlock + "{")},
      {"no token", no_token},
  };
  for (const Case& c : cases) {
    HttpRequest req = c.req;
    bridge_.handle(req);
    // Wiping zeroes the bytes in place and keeps the size, so the body is compared with zeros of
    // its original length. In the no-token case the body was never parsed and is zeroed by the
    // final wipe in handle.
    EXPECT_EQ(req.body, std::string(c.req.body.size(), '\0')) << c.what;
  }
}

// A body refused before it is read is refused in the bridge's own form, which the page
// can read and no other origin can.
TEST_F(DevBridgeTest, RefusalsReachOnlyThePage) {
  // refusal() reads only headers, so the body is left empty, as for a request refused at its head.
  HttpRequest head = request("POST", "/rpc/status", "");
  HttpResponse refused = bridge_.refusal(head, 413, "body too large");
  EXPECT_EQ(refused.status, 413);
  EXPECT_EQ(Json::parse(refused.body), (Json{{"error", "body too large"}}));
  EXPECT_EQ(refused.headers["access-control-allow-origin"], kPage);
  head.headers["origin"] = "https://evil.test";
  EXPECT_FALSE(bridge_.refusal(head, 413, "body too large").headers.contains("access-control-allow-origin"));
}

TEST_F(DevBridgeTest, HostNamesTheChosenPort) {
  // A bridge on port 1431 refuses the fixture's port and accepts both host names that carry its
  // own port.
  DevBridge other(state_, kToken, kPage, 1431);
  for (const auto& [host, status] : {std::pair{"127.0.0.1:1430", 421}, std::pair{"127.0.0.1:1431", 200},
                                     std::pair{"localhost:1431", 200}}) {
    HttpRequest post = request("POST", "/rpc/status");
    post.headers["host"] = host;
    EXPECT_EQ(other.handle(post).status, status) << host;
  }
}

TEST_F(DevBridgeTest, PreflightOnlyForThePageOrigin) {
  // Without a token the preflight still gets 204, because OPTIONS is answered before the token
  // check.
  HttpRequest preflight = request("OPTIONS", "/rpc/status", "");
  preflight.headers.erase("authorization");
  HttpResponse r = bridge_.handle(preflight);
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(r.headers["access-control-allow-origin"], kPage);
  EXPECT_EQ(r.headers["access-control-allow-headers"], "content-type, authorization");
  // A foreign origin is refused at the origin check, which comes before the preflight branch.
  preflight.headers["origin"] = "https://evil.test";
  EXPECT_EQ(bridge_.handle(preflight).status, 403);
}

}  // namespace
}  // namespace vova::desktop
