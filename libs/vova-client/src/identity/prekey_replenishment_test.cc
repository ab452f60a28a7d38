/*
 * Tests the reading of the server's prekey counts, the splitting of upload texts into batches, and
 * the whole top-up. The full top-up runs against a test service that stores and verifies uploads,
 * and against a scripted stub that fails on demand. The fixture fixes the clock and prekey ids, so
 * the numbers made, the ids used and the expiries can be checked exactly.
 */
#include "identity/prekey_replenishment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "api/service_test_support.h"
#include "identity/hex_text.h"
#include "vova/client/keystore/state_file.h"

namespace vova::client {
namespace {

using test_server::reply_error;
using test_server::reply_json;
using test_server::TestServer;
using testing::ScratchDir;

// A usable suite member is preferred over the reply's own counts. Each count is clamped to the
// suite's target and to 0 through 1 signed, so suite 2 caps at 20 and suite 3 at 10.
TEST(PrekeyCounts, ReadFromTheSuiteMemberOrTheReplyAndClamped) {
  struct Case {
    const char* reply;
    SuiteId suite;
    int64_t one_time;
    int64_t signed_prekeys;
  };
  const Case cases[] = {
      {R"({"suites":{"1":{"one_time":19,"signed":1}}})", 1, 19, 1},
      {R"({"suites":{"2":{"one_time":7,"signed":0}},"one_time":3,"signed":1})", 2, 7, 0},
      // No usable "suites", or no member for the suite: the reply's own counts.
      {R"({"one_time":7,"signed":1})", 1, 7, 1},
      {R"({"suites":5,"one_time":3,"signed":1})", 1, 3, 1},
      {R"({"suites":{"1":null},"one_time":3,"signed":1})", 1, 3, 1},
      {R"({"suites":{"2":{"one_time":9,"signed":1}},"one_time":3})", 1, 3, 0},
      // A member that is there but no object gives 0s; the reply's counts are not used.
      {R"({"suites":{"1":7},"one_time":3,"signed":1})", 1, 0, 0},
      {R"({})", 1, 0, 0},
      {R"([1,2])", 1, 0, 0},
      // Values that are no 64-bit signed integer count as 0.
      {R"({"one_time":19.5,"signed":"1"})", 1, 0, 0},
      {R"({"one_time":1e1,"signed":true})", 1, 0, 0},
      {R"({"one_time":9223372036854775808,"signed":null})", 1, 0, 0},
      // Clamped to what the device keeps: a negative count never asks for more than a set.
      {R"({"one_time":9223372036854775807,"signed":5})", 1, 50, 1},
      {R"({"one_time":-9223372036854775808,"signed":-1})", 1, 0, 0},
      {R"({"one_time":-3,"signed":1})", 2, 0, 1},
      {R"({"suites":{"2":{"one_time":30,"signed":1}}})", 2, 20, 1},
      {R"({"suites":{"3":{"one_time":30,"signed":1}}})", 3, 10, 1},
      {R"({"suites":{"7":{"one_time":60,"signed":1}}})", 7, 50, 1},
  };
  for (const Case& c : cases) {
    const PrekeyCounts counts = read_prekey_counts(nlohmann::json::parse(c.reply), c.suite);
    EXPECT_EQ(counts.one_time, c.one_time) << c.reply;
    EXPECT_EQ(counts.signed_prekeys, c.signed_prekeys) << c.reply;
  }
}

// With 10000-character texts, 100 fill exactly 1000000 characters, which still fits because the
// limit is exceeded only strictly.
TEST(PrekeyBatches, AtMostAHundredTextsAndAMillionCharacters) {
  struct Case {
    const char* name;
    std::vector<std::pair<size_t, size_t>> texts;  // (how many, characters each)
    std::vector<size_t> sizes;
  };
  const Case cases[] = {
      {"none", {}, {}},
      {"101 short", {{101, 10}}, {100, 1}},
      {"150 of 10 000", {{150, 10'000}}, {100, 50}},
      {"100 filling the limit exactly", {{100, 10'000}}, {100}},
      {"3 of 600 000", {{3, 600'000}}, {1, 1, 1}},
      {"two halves, then one more", {{2, 500'000}, {1, 1}}, {2, 1}},
      {"one longer than the limit goes alone", {{1, 10}, {1, 1'000'001}, {1, 10}}, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> texts;
    for (auto [count, length] : c.texts) texts.insert(texts.end(), count, std::string(length, 'A'));
    EXPECT_EQ(prekey_batch_sizes(texts), c.sizes) << c.name;
  }
}

class PrekeyReplenishmentTest : public testing::ServiceTest {
 protected:
  // The device holds suite 1 only unless a test gives it more: further suites, above all
  // suite 3, make slow keys.
  PrekeyReplenishmentTest() : account(register_account()), client(open_client(account, dir)) {
    client.secrets().suite_keys.clear();
    client.state().next_prekey_id = 40;
    client.state().spk_created = now - 3600;
  }

  ClientResult<void> replenish() {
    // Every run of a test uses the same fixed time, so expiries compare exactly.
    return replenish_prekeys_at(client, [this] { return now; });
  }

  static size_t posts(const std::vector<test_server::RecordedRequest>& requests) {
    return std::count_if(requests.begin(), requests.end(), [](const auto& r) {
      return r.method == "POST" && r.target == "/api/v1/prekeys";
    });
  }
  size_t uploads() const { return posts(server.requests()); }

  std::vector<SignedPrekey> uploaded() const { return service.uploaded_prekeys(account.devices[0].device_id); }

  // What the next opening of the account would find on disk.
  Client reopened() const { return std::move(*open_account(dir.path(), testing::fast_protector("pw"))); }

  // Read once at construction; replenish() hands this same value back as the clock.
  const int64_t now = static_cast<int64_t>(unix_now());
  ScratchDir dir;
  testing::ServerAccount account;
  Client client;
};

// With 19 held, below suite 1's threshold of 20, 31 keys are made up to 50. Their ids run 40
// through 70, so the next id is 71. The signed prekey is held and young, so it stays.
TEST_F(PrekeyReplenishmentTest, TopsUpOneTimePrekeysToTheTargetWithKeptSecrets) {
  service.force_prekey_counts(nlohmann::json::parse(R"({"suites":{"1":{"one_time":19,"signed":1}}})"));
  ASSERT_TRUE(replenish());

  EXPECT_EQ(uploads(), 1u);
  const std::vector<SignedPrekey> prekeys = uploaded();
  ASSERT_EQ(prekeys.size(), 31u);
  EXPECT_EQ(client.state().next_prekey_id, 71u);
  EXPECT_EQ(client.state().spk_created, now - 3600);
  EXPECT_EQ(client.secrets().prekeys.size(), 31u);
  for (size_t i = 0; i < prekeys.size(); ++i) {
    const SignedPrekey& prekey = prekeys[i];
    EXPECT_EQ(prekey.prekey_id, 40 + i);
    EXPECT_EQ(prekey.kind, kOneTimePrekey);
    EXPECT_EQ(prekey.expires, now + 7'776'000);
    EXPECT_EQ(prekey.device_id, account.devices[0].device_id);
    // The kept seed is the secret half of exactly the uploaded key.
    auto kept = client.secrets().prekeys.find(lower_hex(prekey.public_key.fingerprint()));
    ASSERT_NE(kept, client.secrets().prekeys.end());
    EXPECT_EQ(kept->second, PrekeySecret(kOneTimePrekey, 1, prekey.prekey_id, kept->second.seed, now));
    auto secret = kem_secret_from_seed_text(kept->second.seed, 1);
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->public_key(), prekey.public_key);
  }
  Client on_disk = reopened();
  EXPECT_EQ(on_disk.secrets(), client.secrets());
  EXPECT_EQ(on_disk.state(), client.state());
}

// The service's own counts start at 0, so the first run makes 50 one-time prekeys and 1 signed
// prekey.
TEST_F(PrekeyReplenishmentTest, RealCountsFillOnceThenNothingIsMadeOrWritten) {
  ASSERT_TRUE(replenish());
  std::vector<SignedPrekey> prekeys = uploaded();
  ASSERT_EQ(prekeys.size(), 51u);
  EXPECT_EQ(std::count_if(prekeys.begin(), prekeys.end(),
                          [](const auto& p) { return p.kind == kSignedPrekey; }),
            1);
  EXPECT_EQ(client.state().spk_created, now);  // the server held none

  const State before = client.state();
  // Removed, the files show whether the second top-up writes them: with nothing made, it
  // must not (an empty inbox run would rewrite the whole history every time).
  std::filesystem::remove(account_file_paths(dir.path()).state);
  std::filesystem::remove(account_file_paths(dir.path()).keystore);
  ASSERT_TRUE(replenish());
  // Still one POST overall: the second run posted nothing.
  EXPECT_EQ(uploads(), 1u);
  EXPECT_EQ(client.state(), before);
  EXPECT_FALSE(std::filesystem::exists(account_file_paths(dir.path()).state));
  EXPECT_FALSE(std::filesystem::exists(account_file_paths(dir.path()).keystore));
}

// Both negative counts clamp to 0, so each run makes exactly 50, and the two runs upload 100.
TEST_F(PrekeyReplenishmentTest, NegativeCountMakesExactlyOneFullSet) {
  for (const char* reply : {R"({"one_time":-1000000,"signed":1})",
                            R"({"one_time":-9223372036854775808,"signed":1})"}) {
    service.force_prekey_counts(nlohmann::json::parse(reply));
    const uint64_t first = client.state().next_prekey_id;
    ASSERT_TRUE(replenish()) << reply;
    EXPECT_EQ(client.state().next_prekey_id, first + 50) << reply;
  }
  EXPECT_EQ(uploaded().size(), 100u);
}

TEST_F(PrekeyReplenishmentTest, SignedPrekeyRenewalBoundaries) {
  struct Case {
    const char* name;
    int64_t signed_count;
    int64_t age;  // of the last signed prekey of suite 1
    bool renewed;
  };
  // A reported count of -1 clamps to 0 signed, which forces a renewal however recent the last one
  // was.
  const Case cases[] = {
      {"none held, made seconds ago", 0, 5, true},
      {"none held, reported negative", -1, 5, true},
      {"exactly the renewal age", 1, 604'800, false},
      {"one second older", 1, 604'801, true},
      {"made in the future", 1, -1'000'000, false},
  };
  for (const Case& c : cases) {
    service.force_prekey_counts(nlohmann::json{{"one_time", 50}, {"signed", c.signed_count}});
    client.state().spk_created = now - c.age;
    const uint64_t first = client.state().next_prekey_id;
    ASSERT_TRUE(replenish()) << c.name;
    EXPECT_EQ(client.state().next_prekey_id, first + (c.renewed ? 1 : 0)) << c.name;
    EXPECT_EQ(client.state().spk_created, c.renewed ? now : now - c.age) << c.name;
    // Suite 1 is the base suite, so its time lives in spk_created and the per-suite map stays
    // empty.
    EXPECT_TRUE(client.state().spk_created_by_suite.empty()) << c.name;
  }
}

// Secret "a" is exactly one lifetime old and stays, while "b" is one second older and goes. The
// one-time secret "c" is kept. Secret "d" has the oldest possible time and goes. Nothing is
// uploaded, but dropping secrets still changes the map, so the files are written.
TEST_F(PrekeyReplenishmentTest, SignedPrekeySecretsArePrunedAfterTheirLifetime) {
  service.force_prekey_counts(nlohmann::json{{"one_time", 50}, {"signed", 1}});
  const SecretText seed = secret_text("AAAA");
  client.secrets().prekeys["a"] = PrekeySecret(kSignedPrekey, 1, 1, seed, now - 1'814'400);
  client.secrets().prekeys["b"] = PrekeySecret(kSignedPrekey, 1, 2, seed, now - 1'814'401);
  client.secrets().prekeys["c"] = PrekeySecret(kOneTimePrekey, 1, 3, seed, now - 100'000'000);
  client.secrets().prekeys["d"] = PrekeySecret(kSignedPrekey, 2, 4, seed, INT64_MIN);
  ASSERT_TRUE(replenish());
  EXPECT_EQ(uploads(), 0u);
  const Client on_disk = reopened();
  std::vector<std::string> kept;
  for (const auto& [entry, secret] : on_disk.secrets().prekeys) kept.push_back(entry);
  EXPECT_EQ(kept, (std::vector<std::string>{"a", "c"}));
}

// Suite 2 has no recorded signed prekey, so its last time reads as 0 and is far older than the
// renewal age. Suite 3's prekey from 60 seconds ago is kept.
TEST_F(PrekeyReplenishmentTest, ThresholdsAndTimesPerSuite) {
  client.secrets().suite_keys = account.devices[0].keys.secrets.suite_keys;
  client.state().spk_created_by_suite[3] = now - 60;
  // At each suite's threshold nothing is made; suite 2 has never made a signed prekey.
  service.force_prekey_counts(nlohmann::json::parse(
      R"({"suites":{"1":{"one_time":20,"signed":1},"2":{"one_time":8,"signed":1},"3":{"one_time":4,"signed":1}}})"));
  ASSERT_TRUE(replenish());
  std::vector<SignedPrekey> prekeys = uploaded();
  ASSERT_EQ(prekeys.size(), 1u);
  EXPECT_EQ(prekeys[0].public_key.suite(), 2);
  EXPECT_EQ(prekeys[0].kind, kSignedPrekey);
  EXPECT_EQ(prekeys[0].expires, now + 1'814'400);
  EXPECT_EQ(client.state().spk_created_by_suite, (std::map<uint16_t, int64_t>{{2, now}, {3, now - 60}}));
  EXPECT_EQ(client.state().spk_created, now - 3600);

  // One below: up to 50, 20 and 10.
  service.force_prekey_counts(nlohmann::json::parse(
      R"({"suites":{"1":{"one_time":19,"signed":1},"2":{"one_time":7,"signed":1},"3":{"one_time":3,"signed":1}}})"));
  ASSERT_TRUE(replenish());
  std::map<SuiteId, size_t> one_time;
  for (const SignedPrekey& prekey : uploaded()) {
    if (prekey.kind == kOneTimePrekey) ++one_time[prekey.public_key.suite()];
  }
  EXPECT_EQ(one_time, (std::map<SuiteId, size_t>{{1, 31}, {2, 13}, {3, 7}}));
}

TEST_F(PrekeyReplenishmentTest, FullSetOfEverySuiteTravelsWithinTheUploadLimits) {
  client.secrets().suite_keys = account.devices[0].keys.secrets.suite_keys;
  // An empty reply reads as 0 everywhere, so every suite gets a full set plus a signed prekey.
  service.force_prekey_counts(nlohmann::json::object());
  ASSERT_TRUE(replenish());
  // 51 + 21 + 11 texts; suite-3 texts are long enough that the character limit splits them.
  EXPECT_EQ(uploaded().size(), 83u);
  EXPECT_EQ(uploads(), 2u);
  EXPECT_EQ(client.state().spk_created_by_suite, (std::map<uint16_t, int64_t>{{2, now}, {3, now}}));
}

TEST_F(PrekeyReplenishmentTest, FailuresBeforeTheUploadChangeNothingOnTheServer) {
  // A device the server does not know cannot log in.
  testing::ServerDevice unknown = add_device(account);
  ScratchDir stranger_dir;
  Client stranger = open_client(account, stranger_dir, 1);
  stranger.secrets().suite_keys.clear();
  const State stranger_state = stranger.state();
  auto refused = replenish_prekeys_at(stranger, [this] { return now; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ClientErrorKind::Server);
  EXPECT_EQ(stranger.state(), stranger_state);
  EXPECT_TRUE(service.uploaded_prekeys(unknown.device_id).empty());

  // Saving fails once the account folder is gone: nothing is uploaded.
  service.force_prekey_counts(nlohmann::json::object());
  // Replacing the folder with a plain file makes the save fail, and the test expects an Io error
  // with no POST.
  std::filesystem::remove_all(dir.path());
  std::ofstream(dir.path()) << "not a folder";
  auto unsaved = replenish();
  ASSERT_FALSE(unsaved);
  EXPECT_EQ(unsaved.error().kind(), ClientErrorKind::Io);
  EXPECT_EQ(uploads(), 0u);
}

TEST_F(PrekeyReplenishmentTest, FailedCountOrUploadOnAScriptedServer) {
  // The count fails: nothing changes. An upload fails: the earlier batch stays sent and
  // both files hold every key made.
  TestServer stub;
  int posts_seen = 0;
  bool count_fails = true;
  stub.route("GET", "/api/v1/prekeys/count", [&](const auto&, auto& res) {
    if (count_fails) return reply_error(res, 500, "x");
    reply_json(res, 200, nlohmann::json::object());
  });
  stub.route("POST", "/api/v1/prekeys", [&](const auto&, auto& res) {
    if (++posts_seen > 1) return reply_error(res, 503, "full");
    reply_json(res, 200, nlohmann::json::object());
  });
  ASSERT_TRUE(stub.start());
  client.api() = *ApiClient::create(stub.origin(), testing::test_transport());
  client.api().set_token("t");
  client.secrets().suite_keys = account.devices[0].keys.secrets.suite_keys;
  const State state_before = client.state();
  const Secrets secrets_before = client.secrets();

  auto count = replenish();
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error().message(), "server error 500: x");
  EXPECT_EQ(client.state(), state_before);
  EXPECT_EQ(client.secrets(), secrets_before);

  count_fails = false;
  auto upload = replenish();
  ASSERT_FALSE(upload);
  EXPECT_EQ(upload.error().message(), "server error 503: full");
  EXPECT_EQ(posts(stub.requests()), 2u);
  // All 83 ids are used, including those whose batch was refused, and reopening shows they were
  // saved before the upload.
  EXPECT_EQ(client.state().next_prekey_id, 40u + 83u);
  Client on_disk = reopened();
  EXPECT_EQ(on_disk.secrets(), client.secrets());
  EXPECT_EQ(on_disk.state(), client.state());
}

// Each case mixes one good text with one bad one, and the service rejects the whole batch with
// 400, keeping none. The case of 101 texts exceeds the 100-per-upload limit, and the empty batch
// is rejected as well.
TEST_F(PrekeyReplenishmentTest, ServiceKeepsOnlyPrekeysItVerifies) {
  ASSERT_TRUE(client.ensure_session());
  const testing::ServerDevice other = add_device(account);  // never pushed to the server
  const testing::ServerDevice& own = account.devices[0];
  auto text = [&](const HybridSigningKey& key, const std::string& device_id, int64_t expires) {
    auto prekey = SignedPrekey::create(key, kOneTimePrekey, device_id, 1, expires, own.keys.kem.public_key());
    return base64url_encode(*prekey->encode());
  };
  const std::string good = text(own.keys.signing, own.device_id, now + 60);
  struct Case {
    const char* name;
    nlohmann::json prekeys;
  };
  const Case cases[] = {
      {"signed by another device", {good, text(other.keys.signing, own.device_id, now + 60)}},
      {"for another device", {good, text(own.keys.signing, other.device_id, now + 60)}},
      {"expired", {good, text(own.keys.signing, own.device_id, now - 60)}},
      {"not base64url", {good, "a+b/"}},
      {"no text", {good, 5}},
      {"more than a hundred", std::vector<std::string>(101, good)},
      {"empty", nlohmann::json::array()},
  };
  for (const Case& c : cases) {
    auto sent = client.api().post_json("/prekeys", {{"prekeys", c.prekeys}});
    ASSERT_FALSE(sent) << c.name;
    EXPECT_EQ(sent.error().status(), 400) << c.name;
  }
  EXPECT_TRUE(uploaded().empty());
  ASSERT_TRUE(client.api().post_json("/prekeys", {{"prekeys", {good}}}));
  EXPECT_EQ(uploaded().size(), 1u);
}

}  // namespace
}  // namespace vova::client
