#include "vova/client/identity/new_device_enrollment.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "vova/client/keystore/state_file.h"
#include "vova/test_server/test_pki.h"
#include "vova/test_server/test_server.h"

namespace vova::client {
namespace {

namespace fs = std::filesystem;

// A server whose enrollment endpoint answers with a fixed body, and a profile folder
// inside a scratch folder that the test removes.
class EnrollmentReplyTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vova-enroll-XXXXXX").string();
    scratch_ = ::mkdtemp(pattern.data());
    server_.route("POST", "/api/v1/enrollments", [this](const auto&, auto& res) {
      test_server::reply_json(res, 200, nlohmann::json::parse(reply_));
    });
    // A poll whose reply is no JSON at all.
    server_.route("GET", "/api/v1/enrollments/([^/]+)", [](const auto&, auto& res) {
      res.set_content("<html>secret-poll-token</html>", "text/html");
    });
    ASSERT_TRUE(server_.start());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
  }

  ClientResult<Client> begin(std::string reply) {
    reply_ = std::move(reply);
    TransportOptions options;
    options.extra_roots_pem = std::string(test_server::kTestCaPem);
    NewAccountInputs inputs{.profile_dir = profile(),
                            .server = server_.origin(),
                            .username = "  Alice ",
                            .password = SecretText("a long password"),
                            .device_name = "laptop",
                            .protector = PassphraseProtector{SecretText("pass"), {8, 1, 1}},
                            .profile_lock = nullptr};
    return begin_enrollment(inputs, options);
  }

  fs::path profile() const { return scratch_ / "data" / "profile"; }

  fs::path scratch_;
  std::string reply_;
  test_server::TestServer server_;
};

// Each reply lacks one of the ids the profile needs (absent, not a text, or empty):
// nothing may be written, or the profile would poll a request that cannot exist.
TEST_P(EnrollmentReplyTest, ReplyWithoutAnIdWritesNothing) {
  auto client = begin(GetParam());
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().kind(), ClientErrorKind::Network);
  EXPECT_FALSE(fs::exists(profile()));
}

INSTANTIATE_TEST_SUITE_P(
    MissingFields, EnrollmentReplyTest,
    ::testing::Values(R"({"enrollment_id":"e","poll_token":"t","aik_fp":null})",
                      R"({"account_id":"a","poll_token":"t"})",
                      R"({"account_id":"a","enrollment_id":"e"})",
                      R"({"account_id":"a","enrollment_id":7,"poll_token":"t"})",
                      R"({"account_id":"a","enrollment_id":"e","poll_token":""})",
                      R"([])"));

TEST_F(EnrollmentReplyTest, ReplyWithoutFingerprintStartsAPendingProfile) {
  auto client = begin(R"({"account_id":"a","enrollment_id":"e","poll_token":"t"})");
  ASSERT_TRUE(client) << client.error().message();
  const State& state = client->state();
  EXPECT_EQ(state.pending_enrollment, std::make_pair(std::string("e"), std::string("t")));
  EXPECT_EQ(state.enroll_aik_fp, std::nullopt);
  EXPECT_EQ(state.username, "alice");
  EXPECT_FALSE(state.enroll_revealed);
  EXPECT_TRUE(account_exists(profile()));
  // A second start in the same profile is refused before any request.
  auto again = begin(R"({"account_id":"a","enrollment_id":"e","poll_token":"t"})");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "invalid input: profile already exists");
}

// The poll token travels in the query of every poll; no failure text may carry it.
TEST_F(EnrollmentReplyTest, FailedPollsNeverNameThePollToken) {
  auto client =
      begin(R"({"account_id":"a","enrollment_id":"e","poll_token":"secret-poll-token"})");
  ASSERT_TRUE(client) << client.error().message();
  auto code = enrollment_code(*client);
  auto done = complete_enrollment(*client);
  ASSERT_FALSE(code);
  ASSERT_FALSE(done);
  for (const ClientError& error : {code.error(), done.error()}) {
    EXPECT_EQ(error.kind(), ClientErrorKind::Network);
    EXPECT_EQ(error.message().find("secret-poll-token"), std::string::npos) << error.message();
  }
}

}  // namespace
}  // namespace vova::client
