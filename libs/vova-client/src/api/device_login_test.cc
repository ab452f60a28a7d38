/*
 * Tests Client::authenticate against two kinds of server. One is the real test service, where the
 * account is registered with the device's keys. The other is a stub TestServer that scripts both
 * login replies. use_stub and the per-case servers swap client.api() so its requests reach them,
 * and stub_requests filters the recorded requests by exact target. The tests check what is sent
 * and what is signed, and that every failed login leaves no token.
 */
#include "vova/client/api/device_login.h"

#include <gtest/gtest.h>

#include "service_test_support.h"

namespace vova::client {
namespace {

using test_server::reply_json;
using test_server::TestServer;
using testing::ScratchDir;

class DeviceLoginTest : public testing::ServiceTest {
 protected:
  // Members are built in declaration order, so account is registered before client is opened with
  // it.
  DeviceLoginTest() : account(register_account()), client(open_client(account, dir)) {}

  // Points the client at a server whose login replies the test scripts.
  void use_stub(const nlohmann::json& challenge_reply, const nlohmann::json& session_reply) {
    // The replies are captured by value, so the routes outlive the caller's arguments.
    stub.route("POST", "/api/v1/auth/challenge", [challenge_reply](const auto&, auto& res) {
      reply_json(res, 200, challenge_reply);
    });
    stub.route("POST", "/api/v1/auth/session", [session_reply](const auto&, auto& res) {
      reply_json(res, 200, session_reply);
    });
    // A later /ping shows whether requests carry an Authorization header.
    stub.route("GET", "/api/v1/ping", [](const auto&, auto& res) { reply_json(res, 200, 1); });
    ASSERT_TRUE(stub.start());
    // Routes include /api/v1 while the client posts "/auth/...", so ApiClient adds that prefix.
    client.api() = *ApiClient::create(stub.origin(), testing::test_transport());
  }

  std::vector<test_server::RecordedRequest> stub_requests(std::string_view target) const {
    std::vector<test_server::RecordedRequest> out;
    for (auto& r : stub.requests()) {
      if (r.target == target) out.push_back(r);
    }
    return out;
  }

  // dir is declared before client, so it exists when the constructor's open_client uses it.
  ScratchDir dir;
  testing::ServerAccount account;
  Client client;
  TestServer stub;
};

TEST_F(DeviceLoginTest, ServerVerifiesTheSignatureAndIssuesAToken) {
  ASSERT_TRUE(client.authenticate());
  EXPECT_TRUE(client.api().has_token());
  // Reading the identity log proves the issued token is accepted.
  auto log = client.api().get_json("/accounts/" + account.account_id + "/identity-log");
  ASSERT_TRUE(log) << log.error().message();
  EXPECT_EQ((*log)["entries"].size(), account.log.size());
  // A session exists now, so no second login.
  const size_t before = server.requests().size();
  ASSERT_TRUE(client.ensure_session());
  EXPECT_EQ(server.requests().size(), before);
}

TEST_F(DeviceLoginTest, SignatureOfAnotherKeyIsRefusedAndLeavesNoToken) {
  // The secrets now hold a key the server does not know. The stale token set below shows that
  // authenticate drops it even when the login fails.
  testing::ServerDevice other = add_device(account);  // never registered: its keys sign instead
  client.secrets().device_sig = other.keys.secrets.device_sig;
  client.api().set_token("stale");
  auto login = client.authenticate();
  ASSERT_FALSE(login);
  EXPECT_EQ(login.error().message(), "server error 401: bad signature");
  EXPECT_FALSE(client.api().has_token());
}

TEST_F(DeviceLoginTest, NonceIsEchoedExactlyAndSignedDecoded) {
  // "_-8" is URL-safe base64 of ff ef: the session body must carry the text, not a
  // re-encoding.
  use_stub({{"nonce", "_-8"}}, {{"token", "t1"}});
  ASSERT_TRUE(client.authenticate());
  auto sessions = stub_requests("/api/v1/auth/session");
  ASSERT_EQ(sessions.size(), 1u);
  auto body = nlohmann::json::parse(sessions[0].body);
  EXPECT_EQ(body["nonce"], "_-8");
  EXPECT_EQ(body["device_id"], client.state().device_id);
  auto signature = base64url_decode(body["signature"].get<std::string>());
  ASSERT_TRUE(signature);
  // The message is rebuilt from the decoded bytes ff ef and verified with the registered device's
  // key.
  const Bytes message = device_login_message(Bytes{0xff, 0xef}, *parse_uuid(client.state().device_id));
  EXPECT_TRUE(hybrid_verify(account.devices[0].keys.signing.verifying_key(),
                            as_bytes(kDeviceAuthContext), message, *signature));
  // The token was cleared before login, so the session request goes without authorization.
  EXPECT_EQ(sessions[0].header("authorization"), std::nullopt);
}

// Each case gets a server with only the challenge route. One recorded request proves the login
// stopped before the session request. A non-string nonce, a missing nonce or an array reply end
// the login as "bad challenge". Padded or standard-alphabet text ends it at decoding.
TEST_F(DeviceLoginTest, ChallengeRepliesThatEndTheLogin) {
  struct Case {
    nlohmann::json challenge;
    std::string message;
  };
  const Case cases[] = {
      {{{"nonce", 7}}, "network: bad challenge"},
      {nlohmann::json::object(), "network: bad challenge"},
      {nlohmann::json::array({"AAAA"}), "network: bad challenge"},
      {{{"nonce", "AA=="}}, "network: nonce"},
      {{{"nonce", "a+b/"}}, "network: nonce"},
  };
  for (const Case& c : cases) {
    TestServer one;
    one.route("POST", "/api/v1/auth/challenge",
              [&](const auto&, auto& res) { reply_json(res, 200, c.challenge); });
    ASSERT_TRUE(one.start());
    client.api() = *ApiClient::create(one.origin(), testing::test_transport());
    // A token held before the login must be gone after each failure.
    client.api().set_token("held before");
    auto login = client.authenticate();
    ASSERT_FALSE(login) << c.challenge.dump();
    EXPECT_EQ(login.error().message(), c.message) << c.challenge.dump();
    EXPECT_EQ(one.requests().size(), 1u) << c.challenge.dump();
    EXPECT_FALSE(client.api().has_token());
  }
}

// An empty nonce still yields a valid login, signing the label and the 16 id bytes only.
TEST_F(DeviceLoginTest, EmptyNonceSignsLabelAndDeviceIdOnly) {
  use_stub({{"nonce", ""}}, {{"token", "t"}});
  ASSERT_TRUE(client.authenticate());
  auto body = nlohmann::json::parse(stub_requests("/api/v1/auth/session").at(0).body);
  const Bytes message = device_login_message({}, *parse_uuid(client.state().device_id));
  EXPECT_EQ(message.size(), kDeviceAuthLabel.size() + 16);
  EXPECT_TRUE(hybrid_verify(account.devices[0].keys.signing.verifying_key(),
                            as_bytes(kDeviceAuthContext), message,
                            *base64url_decode(body["signature"].get<std::string>())));
}

// A null token is treated as absent: the login succeeds and later requests carry no Authorization
// header.
TEST_F(DeviceLoginTest, SessionReplyWithoutStringTokenLogsInWithoutOne) {
  use_stub({{"nonce", "AAAA"}}, {{"token", nullptr}});
  ASSERT_TRUE(client.authenticate());
  EXPECT_FALSE(client.api().has_token());
  ASSERT_TRUE(client.api().get_json("/ping"));
  EXPECT_EQ(stub_requests("/api/v1/ping").at(0).header("authorization"), std::nullopt);
}

// The refused tokens hold line breaks, NUL, a space, non-ASCII, a tab, nothing, only padding, or
// inner '='. The accepted ones use the unreserved characters plus '+' and '/', with optional
// trailing '='.
TEST_F(DeviceLoginTest, SessionTokenMustBeBearerTokenCharacters) {
  struct Case {
    std::string token;
    bool accepted;
  };
  const Case cases[] = {
      {"abc\r\nX-Injected: yes", false},
      {"abc\nX-Injected: yes", false},
      {"abc\r", false},
      {std::string("abc\0def", 7), false},
      {"two words", false},
      {"t\xc3\xa9", false},
      {"tab\t", false},
      {"", false},
      {"==", false},
      {"a=b", false},
      {"ABCXYZabcxyz0189-._~+/", true},
      {"dG9rZW4=", true},
      {"t==", true},
  };
  // The session route captures this by reference, so each case changes the reply without a new
  // server.
  std::string session_token;
  stub.route("POST", "/api/v1/auth/challenge",
             [](const auto&, auto& res) { reply_json(res, 200, {{"nonce", ""}}); });
  stub.route("POST", "/api/v1/auth/session", [&session_token](const auto&, auto& res) {
    reply_json(res, 200, {{"token", session_token}});
  });
  stub.route("GET", "/api/v1/ping", [](const auto&, auto& res) { reply_json(res, 200, 1); });
  ASSERT_TRUE(stub.start());
  client.api() = *ApiClient::create(stub.origin(), testing::test_transport());

  for (const Case& c : cases) {
    session_token = c.token;
    // For a refused token, has_token() being false shows that this one was cleared too.
    client.api().set_token("held before");
    auto login = client.authenticate();
    EXPECT_EQ(login.has_value(), c.accepted) << ::testing::PrintToString(c.token);
    EXPECT_EQ(client.api().has_token(), c.accepted) << ::testing::PrintToString(c.token);
    if (!c.accepted) {
      EXPECT_EQ(login.error(), ClientError::network("bad session token"));
      continue;
    }
    ASSERT_TRUE(client.api().get_json("/ping"));
    // An accepted token goes out verbatim after "Bearer ".
    EXPECT_EQ(stub.requests().back().header("authorization"), "Bearer " + c.token);
  }
  // No request may carry a header smuggled in by a token.
  for (const auto& r : stub.requests()) EXPECT_EQ(r.header("x-injected"), std::nullopt);
}

TEST_F(DeviceLoginTest, StoredDeviceIdGoesOutUnchangedAndSignsItsBytes) {
  const auto bytes = parse_uuid("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
  // The stored text goes out unchanged; the signed bytes are the parsed ones.
  use_stub({{"nonce", ""}}, {{"token", "t"}});
  // The text is uppercase without dashes. It must be sent unchanged, while the signature covers
  // the same bytes as the dashed form parsed above.
  client.state().device_id = "0F1E2D3C4B5A69788796A5B4C3D2E1F0";
  ASSERT_TRUE(client.authenticate());
  auto body = nlohmann::json::parse(stub_requests("/api/v1/auth/session").at(0).body);
  EXPECT_EQ(body["device_id"], "0F1E2D3C4B5A69788796A5B4C3D2E1F0");
  EXPECT_TRUE(hybrid_verify(account.devices[0].keys.signing.verifying_key(),
                            as_bytes(kDeviceAuthContext), device_login_message({}, *bytes),
                            *base64url_decode(body["signature"].get<std::string>())));
}

TEST_F(DeviceLoginTest, DeviceIdThatIsNoUuidStopsBeforeSigning) {
  use_stub({{"nonce", ""}}, {{"token", "t"}});
  client.state().device_id = "laptop";
  auto login = client.authenticate();
  ASSERT_FALSE(login);
  EXPECT_EQ(login.error().message(), "invalid input: device id");
  // Only the challenge request was recorded: a bad id stops the login before signing and before
  // the session request.
  EXPECT_EQ(stub.requests().size(), 1u);
}

TEST_F(DeviceLoginTest, FailedSessionRequestLeavesNoToken) {
  TestServer one;
  one.route("POST", "/api/v1/auth/challenge",
            [](const auto&, auto& res) { reply_json(res, 200, {{"nonce", ""}}); });
  one.route("POST", "/api/v1/auth/session",
            [](const auto&, auto& res) { test_server::reply_error(res, 500, "x"); });
  ASSERT_TRUE(one.start());
  client.api() = *ApiClient::create(one.origin(), testing::test_transport());
  client.api().set_token("held before");
  auto login = client.authenticate();
  ASSERT_FALSE(login);
  // The server's status and text are passed through in the error, and the earlier token is still
  // cleared.
  EXPECT_EQ(login.error().message(), "server error 500: x");
  EXPECT_FALSE(client.api().has_token());
}

}  // namespace
}  // namespace vova::client
