/*
 * Tests the identity-log requests against the test service and, for crafted replies, against a
 * stub server. The fixture registers an account and opens a client on it. serve_log_reply then
 * points the client's API at the stub, so it must run before the request under test. The stub
 * answers every log GET with the given JSON. The parameterised cases pin the exact error text for
 * each way a reply can be refused.
 */
#include <gtest/gtest.h>

#include "api/service_test_support.h"

namespace vova::client {
namespace {

using test_server::reply_json;
using test_server::TestServer;
using testing::ScratchDir;

class IdentityLogRequestsTest : public testing::ServiceTest {
 protected:
  // Members are built in declaration order, and dir is declared before account and client, so the
  // scratch directory exists before open_client uses it.
  IdentityLogRequestsTest() : account(register_account()), client(open_client(account, dir)) {}

  // Points the client at a server that answers every log request with `reply`.
  void serve_log_reply(const nlohmann::json& reply) {
    stub.route("GET", R"(/api/v1/accounts/(.+)/identity-log)",
               [reply](const auto&, auto& res) { reply_json(res, 200, reply); });
    ASSERT_TRUE(stub.start());
    // The request target the stub records carries /api/v1 ahead of the path the client code
    // passes, which is why the route pattern and the expected targets include it.
    client.api() = *ApiClient::create(stub.origin(), testing::test_transport());
  }

  ScratchDir dir;
  testing::ServerAccount account;
  Client client;
  TestServer stub;
};

TEST_F(IdentityLogRequestsTest, FetchGivesTheLogAsTheServerHoldsIt) {
  ASSERT_TRUE(client.authenticate());
  auto log = client.api().fetch_identity_log(account.account_id);
  ASSERT_TRUE(log) << log.error().message();
  EXPECT_EQ(*log, account.log);
}

TEST_F(IdentityLogRequestsTest, FetchOfAnUnknownAccountIsTheServersError) {
  ASSERT_TRUE(client.authenticate());
  // A fresh random UUID names no registered account, so the server's 404 and its text come back as
  // the error message unchanged.
  auto log = client.api().fetch_identity_log(*new_random_uuid());
  ASSERT_FALSE(log);
  EXPECT_EQ(log.error().message(), "server error 404: account not found");
}

TEST_F(IdentityLogRequestsTest, AccountIdIsOneEncodedPathSegment) {
  serve_log_reply({{"entries", nlohmann::json::array()}});
  // The stub's (.+) route matches the encoded segment, and the check below proves the id reached
  // the server as one segment.
  ASSERT_TRUE(client.api().fetch_identity_log("a/../b?c"));
  ASSERT_EQ(stub.requests().size(), 1u);
  EXPECT_EQ(stub.requests()[0].target, "/api/v1/accounts/a%2F..%2Fb%3Fc/identity-log");
}

// One refused reply. PrintTo and the instantiation's name generator both use name, so it must be a
// valid test-name suffix.
struct BadReply {
  const char* name;
  nlohmann::json reply;
  std::string message;
  friend void PrintTo(const BadReply& c, std::ostream* os) { *os << c.name; }
};

class FetchReplyTest : public IdentityLogRequestsTest,
                       public ::testing::WithParamInterface<BadReply> {};

TEST_P(FetchReplyTest, RefusesWithItsText) {
  serve_log_reply(GetParam().reply);
  auto log = client.api().fetch_identity_log(account.account_id);
  ASSERT_FALSE(log);
  EXPECT_EQ(log.error().message(), GetParam().message);
}

// The first three cases fail the shape check, and the next three fail base64url decoding of a
// single entry. The last decodes to bytes but fails LogEntry decoding, so its text comes from the
// crypto layer rather than the network one.
INSTANTIATE_TEST_SUITE_P(
    Replies, FetchReplyTest,
    ::testing::Values(
        BadReply{"EntriesText", {{"entries", "AAAA"}}, "network: bad log"},
        BadReply{"NoEntries", {{"log", nlohmann::json::array()}}, "network: bad log"},
        BadReply{"NotAnObject", nlohmann::json::array({"AAAA"}), "network: bad log"},
        BadReply{"NumberEntry", {{"entries", {1}}}, "network: bad entry"},
        BadReply{"PaddedBase64", {{"entries", {"AA=="}}}, "network: bad entry"},
        BadReply{"StandardAlphabet", {{"entries", {"+/+/"}}}, "network: bad entry"},
        // Two length prefixes that claim more than is there.
        BadReply{"UndecodableEntry", {{"entries", {"AAAAAQ"}}},
                 "malformed cryptographic input: truncated input"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(IdentityLogRequestsTest, UndecodableEntryIsAnIdentityError) {
  // Same reply as the last bad case, checked here for its kind: Identity, not Network.
  serve_log_reply({{"entries", {"AAAAAQ"}}});
  auto log = client.api().fetch_identity_log(account.account_id);
  ASSERT_FALSE(log);
  EXPECT_EQ(log.error().kind(), ClientErrorKind::Identity);
}

TEST_F(IdentityLogRequestsTest, EmptyEntryListIsAnEmptyLog) {
  serve_log_reply({{"entries", nlohmann::json::array()}});
  auto log = client.api().fetch_identity_log(account.account_id);
  ASSERT_TRUE(log) << log.error().message();
  EXPECT_TRUE(log->empty());
}

TEST_F(IdentityLogRequestsTest, PostSendsOnlyTheEntriesAndTheServerKeepsThem) {
  ASSERT_TRUE(client.authenticate());
  add_device(account, "phone");
  // subspan(2) drops the first two entries of the updated local log. The body check below shows
  // exactly one entry is left to post.
  auto entries = *encode_log_entries(std::span(account.log).subspan(2));
  ASSERT_TRUE(client.api().post_identity_log(entries));

  // After the post, the service's stored log must equal the whole encoded local log, not just the
  // posted part.
  EXPECT_EQ(service.identity_log(account.account_id), *encode_log_entries(account.log));
  // These requests go to the fixture's test service, not the stub.
  const auto post = server.requests().back();
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.target, "/api/v1/identity-log");
  EXPECT_EQ(nlohmann::json::parse(post.body),
            (nlohmann::json{{"entries", {base64url_encode(entries[0])}}}));
}

TEST_F(IdentityLogRequestsTest, PostThatTheServerRefusesIsItsError) {
  ASSERT_TRUE(client.authenticate());
  // A second copy of the genesis entry is refused, and the server's 400 arrives as a Server error
  // carrying that status.
  const std::vector<Bytes> genesis_again = *encode_log_entries(std::span(account.log).first(1));
  auto posted = client.api().post_identity_log(genesis_again);
  ASSERT_FALSE(posted);
  EXPECT_EQ(posted.error().kind(), ClientErrorKind::Server);
  EXPECT_EQ(posted.error().status(), 400);
}

}  // namespace
}  // namespace vova::client
