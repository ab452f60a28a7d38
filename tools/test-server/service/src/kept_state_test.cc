// The service with its state in a data folder: what a restart must keep, and what it must
// refuse to load.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <set>

#include "identity/hex_text.h"
#include "keystore/test_support.h"
#include "service_state.h"
#include "state_parts.h"
#include "vova/client/api/device_login.h"
#include "vova/client/api/unix_time.h"
#include "vova/client/common/base64.h"
#include "vova/client/common/uuid.h"
#include "vova/client/identity/device_cert.h"
#include "vova/client/identity/log_entry.h"
#include "vova/test_server/api_service.h"

namespace vova::test_server {
namespace {

using client::testing::ScratchDir;
using nlohmann::json;

// An account of one device with suite-1 keys, as its owner holds it.
struct TestAccount {
  // Fresh ids and suite-1 keys for every instance; each * assumes the generator succeeded.
  std::string account_id = *client::new_random_uuid();
  std::string device_id = *client::new_random_uuid();
  HybridSigningKey aik = *HybridSigningKey::generate(1);
  HybridSigningKey device_key = *HybridSigningKey::generate(1);
  HybridKemSecretKey device_kem = *HybridKemSecretKey::generate(1);

  // The log split into its encoded entries, the form create_account and the accounts route take.
  std::vector<Bytes> log_entries() const { return *client::encode_log_entries(identity_log()); }

  // Each call builds a new log stamped with the current time: a genesis signed with aik, followed
  // by one device cert for device_id.
  client::IdentityLog identity_log() const {
    auto log = *client::new_identity_log(aik, account_id, client::unix_now());
    add_device(log, device_id, device_key, device_kem);
    return log;
  }

  // Certifies another device of the account in `log`, as a manager device does.
  void add_device(client::IdentityLog& log, const std::string& id, const HybridSigningKey& key,
                  const HybridKemSecretKey& kem) const {
    // The cert is valid from now, and its serial is the log's length at issue, so the device added
    // right after genesis gets serial 1.
    const int64_t now = static_cast<int64_t>(client::unix_now());
    client::DeviceCert draft{.account_id = account_id,
                             .device_id = id,
                             .name = "laptop",
                             .kind = 1,
                             .serial = log.size(),
                             .manager = 1,
                             .primary = {key.verifying_key(), kem.public_key()}};
    auto cert = *client::issue_device_cert(aik, std::move(draft), now);
    // A failed append is recorded as a test failure, and the log is left as it was.
    EXPECT_TRUE(client::append_log_entry(log, aik, client::LogEvent{client::LogEvent::DeviceAdded{cert}},
                                         static_cast<uint64_t>(now)));
  }
};

// The part and key of every row that one set holds and the other does not hold alike: what
// a failure names, where the rows themselves run to kilobytes.
std::set<std::string> differing_rows(const StateRows& a, const StateRows& b) {
  // A row whose doc changed shows up on both sides of the difference, but its part-and-key name
  // enters the set only once.
  StateRows differing;
  std::ranges::set_symmetric_difference(a, b, std::inserter(differing, differing.end()));
  std::set<std::string> names;
  for (const auto& [name, doc] : differing) names.insert(name.first + " " + name.second);
  return names;
}

class KeptStateTest : public ::testing::Test {
 protected:
  // Each test starts with a running server over an empty data folder.
  void SetUp() override { start(); }

  // A server over plain HTTP whose service keeps its state in `dir`.
  void start() {
    // The service registers its routes on the server before the server starts, so no request can
    // arrive before they exist.
    server_ = std::make_unique<TestServer>(TestServerOptions{.transport = Transport::kPlainHttp});
    service_ = std::make_unique<ApiService>(*server_);
    // Any kept state is loaded before the server answers; a failure ends the test with the
    // loader's error text.
    auto kept = service_->keep_state_in(dir_.path() / "data");
    ASSERT_TRUE(kept) << kept.error();
    ASSERT_TRUE(server_->start());
    http_ = std::make_unique<httplib::Client>(server_->origin());
  }

  // The client goes first, then the service, before the server it was built on; start then loads
  // again from the same data folder.
  void restart() {
    http_.reset();
    service_.reset();
    server_.reset();
    start();
  }

  // An empty token sends no Authorization header, which the account, enrollment-filing and
  // recovery-fetch routes rely on.
  httplib::Result post(const std::string& path, const json& body, const std::string& token = "") {
    httplib::Headers headers;
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    return http_->Post("/api/v1" + path, headers, body.dump(), "application/json");
  }

  // Stores the kit "a2l0" under the auth key; the answer's status.
  int store_kit(const std::string& token, const std::string& auth) {
    auto stored = http_->Put("/api/v1/recovery/kit", {{"Authorization", "Bearer " + token}},
                             json{{"auth", auth}, {"kit", "a2l0"}}.dump(), "application/json");
    // 0 means there was no HTTP answer at all.
    return stored ? stored->status : 0;
  }

  // Device login as the client does it; the token, or "" when refused.
  std::string log_in(const TestAccount& account) {
    // Challenge and answer: the nonce the server gave is signed together with the device id under
    // the device auth context, and a refusal at either step gives "".
    auto challenge = post("/auth/challenge", {{"device_id", account.device_id}});
    if (!challenge || challenge->status != 200) return "";
    std::string nonce = json::parse(challenge->body)["nonce"];
    auto message = client::device_login_message(*client::base64url_decode(nonce),
                                                *client::parse_uuid(account.device_id));
    auto signature =
        *hybrid_sign(account.device_key, as_bytes(client::kDeviceAuthContext), message);
    auto session = post("/auth/session", {{"device_id", account.device_id},
                                          {"nonce", nonce},
                                          {"signature", client::base64url_encode(signature)}});
    if (!session || session->status != 200) return "";
    return json::parse(session->body)["token"];
  }

  // Writes a row into the state file of the data folder `data`, behind any server's back.
  static void put_row(const std::filesystem::path& data, const std::string& part, const std::string& key,
                      const std::string& doc) {
    // Opens state.sqlite directly, so every test that calls this stops the server first or works
    // on a copy of the folder.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((data / "state.sqlite").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* insert = nullptr;
    // Columns are part, key, doc; OR REPLACE lets a test overwrite a row the table already holds.
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO state_rows VALUES (?1, ?2, ?3)", -1, &insert,
                                 nullptr),
              SQLITE_OK);
    // SQLITE_STATIC works here because the strings outlive the step and finalize below.
    sqlite3_bind_text(insert, 1, part.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 2, key.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, doc.c_str(), -1, SQLITE_STATIC);
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_finalize(insert);
    sqlite3_close(db);
  }

  // Every row the running service holds, as a save would write it.
  StateRows held_rows() {
    // Taken under the state mutex, as a handler would take it, so the rows are one consistent
    // snapshot; a failure is recorded and an empty set returned.
    ServiceState& state = service_->state();
    std::lock_guard lock(state.mutex);
    auto rows = state_rows(state);
    EXPECT_TRUE(rows) << rows.error();
    return rows.value_or(StateRows{});
  }

  // Declared first, so it is destroyed last, after the client, service and server that use the
  // folder.
  ScratchDir dir_;
  std::unique_ptr<TestServer> server_;
  std::unique_ptr<ApiService> service_;
  std::unique_ptr<httplib::Client> http_;
};

TEST_F(KeptStateTest, AccountPrekeysEnrollmentsRecoveryKitAndPushOutliveARestart) {
  TestAccount account;
  const std::vector<Bytes> log = account.log_entries();
  ASSERT_TRUE(service_->create_account("alice", log));
  const std::string token = log_in(account);
  ASSERT_FALSE(token.empty());

  // One day ahead, so the prekeys are still valid after the restart.
  const int64_t expires = static_cast<int64_t>(client::unix_now()) + 86400;
  json prekeys = json::array();
  // Id 1 becomes the signed prekey and id 2 a one-time prekey, which gives the one-of-each count
  // checked after the restart.
  for (uint64_t id : {1, 2}) {
    auto prekey = client::SignedPrekey::create(
        account.device_key, id == 1 ? client::kSignedPrekey : client::kOneTimePrekey,
        account.device_id, id, expires, HybridKemSecretKey::generate(1)->public_key());
    prekeys.push_back(client::base64url_encode(*prekey->encode()));
  }
  ASSERT_EQ(post("/prekeys", {{"prekeys", prekeys}}, token)->status, 200);
  // The recovery auth key, 32 bytes of 7; a key of 32 bytes of 8 must be refused later.
  const std::string auth = client::base64url_encode(Bytes(32, 7));
  ASSERT_EQ(store_kit(token, auth), 200);
  EnrollmentRequest request;
  request.id = "enrollment-1";
  request.device_id = "new-device";
  request.extra_keys = "ZXh0cmE";
  // Filed straight into the service, without going through HTTP, so no password is needed for it.
  service_->add_enrollment(account.account_id, request);
  ASSERT_EQ(post("/enrollments/enrollment-1/manager-nonce",
                 {{"nonce", client::base64url_encode(Bytes(32, 9))}}, token)
                ->status,
            200);
  // Reads the session at call time, so the same lambda also serves the token issued after the
  // restart.
  const auto enrollments = [&](const std::string& session) {
    auto listed = http_->Get("/api/v1/enrollments", {{"Authorization", "Bearer " + session}});
    return listed ? json::parse(listed->body) : json();
  };
  const json listed = enrollments(token);
  ASSERT_EQ(listed.size(), 1u);
  const json push{{"provider", "fcm"}, {"token", "push-token"}, {"voip_token", nullptr}, {"sandbox", true}};
  ASSERT_EQ(post("/push/register", push, token)->status, 200);
  const auto uploaded = service_->uploaded_prekeys(account.device_id);
  ASSERT_EQ(uploaded.size(), 2u);

  // Everything checked below must come back from the data folder alone.
  restart();

  EXPECT_EQ(service_->identity_log(account.account_id), log);
  EXPECT_EQ(service_->uploaded_prekeys(account.device_id), uploaded);
  EXPECT_EQ(service_->manager_nonce("enrollment-1"), client::base64url_encode(Bytes(32, 9)));
  EXPECT_EQ(service_->push_registration(account.device_id), push);
  // Sessions are not kept: the old token is refused, a new login works.
  auto old_session = http_->Get("/api/v1/prekeys/count", {{"Authorization", "Bearer " + token}});
  // Sessions live only in memory, so the token from before the restart is refused.
  EXPECT_EQ(old_session->status, 401);
  const std::string new_token = log_in(account);
  ASSERT_FALSE(new_token.empty());
  EXPECT_EQ(enrollments(new_token), listed);
  auto counts = http_->Get("/api/v1/prekeys/count", {{"Authorization", "Bearer " + new_token}});
  // Prekey counts are grouped by suite, so suite 1 shows one signed and one one-time prekey.
  EXPECT_EQ(json::parse(counts->body)["suites"]["1"], (json{{"one_time", 1}, {"signed", 1}}));
  auto fetched = post("/recovery/fetch", {{"username", "alice"}, {"auth", auth}});
  EXPECT_EQ(fetched->status, 200);
  EXPECT_EQ(json::parse(fetched->body)["kit"], "a2l0");
  // Same user name, wrong auth key: the kit is refused with 401.
  EXPECT_EQ(post("/recovery/fetch", {{"username", "alice"}, {"auth", client::base64url_encode(Bytes(32, 8))}})
                ->status,
            401);
}

TEST_F(KeptStateTest, ChangesAfterARestartAreKeptToo) {
  TestAccount first;
  ASSERT_TRUE(service_->create_account("first", first.log_entries()));
  // The second account joins state that was loaded once already, so a save after a load must keep
  // the earlier rows too.
  restart();
  TestAccount second;
  ASSERT_TRUE(service_->create_account("second", second.log_entries()));
  restart();
  EXPECT_FALSE(service_->identity_log(first.account_id).empty());
  EXPECT_FALSE(service_->identity_log(second.account_id).empty());
  EXPECT_FALSE(log_in(first).empty());
  EXPECT_FALSE(log_in(second).empty());
}

// A blob's received parts and its owner outlive a restart, so an upload can go on.
TEST_F(KeptStateTest, BlobPartsOutliveARestart) {
  TestAccount account;
  ASSERT_TRUE(service_->create_account("alice", account.log_entries()));
  std::string token = log_in(account);
  // 12 bytes in parts of 8 means part 0 of 8 bytes and part 1 of 4; only part 0 is sent before the
  // restart.
  auto created = post("/blobs", {{"purpose", "vault"}, {"size", 12}, {"part_size", 8}}, token);
  ASSERT_EQ(created->status, 200);
  const std::string id = json::parse(created->body)["blob_id"];
  auto put = http_->Put("/api/v1/blobs/" + id + "/parts/0", {{"Authorization", "Bearer " + token}},
                        std::string(8, 'x'), "application/octet-stream");
  ASSERT_EQ(put->status, 200);

  restart();

  token = log_in(account);
  auto listed = http_->Get("/api/v1/blobs/" + id, {{"Authorization", "Bearer " + token}});
  ASSERT_EQ(listed->status, 200);
  // The upload is still open after the restart: part 0 is there, and the blob is not complete.
  EXPECT_EQ(json::parse(listed->body), (json{{"parts_received", {0}}, {"complete", false}}));
}

// A blob that could never be stored is refused when it is created, as a full vault is, so
// that its part count and the quota's sums stay within their integers.
TEST_F(KeptStateTest, BlobsBeyondTheQuotaAreRefused) {
  TestAccount account;
  ASSERT_TRUE(service_->create_account("alice", account.log_entries()));
  const std::string token = log_in(account);
  // 1 MiB, so each size case lands on a known side of the quota.
  const uint64_t quota = 1 << 20;
  service_->set_vault_quota(quota);
  struct Case {
    uint64_t size;
    uint64_t part_size;
    int status;
  };
  // Sizes of 2^63, all ones and quota + 1 answer 507 whatever the part size, so the size is judged
  // first; a part size above the request body limit answers 400; an 8 MiB part size, larger than
  // the whole quota, still passes, and so does size 0.
  const Case cases[] = {
      {uint64_t{1} << 63, 8, 507},         {~uint64_t{0}, 8388608, 507},
      {~uint64_t{0}, ~uint64_t{0}, 507},   {quota + 1, 8, 507},
      {quota, kMaxRequestBodyBytes + 1, 400}, {quota, 8388608, 200},
      {0, 8, 200},
  };
  for (const Case& c : cases) {
    auto created = post("/blobs", {{"purpose", "vault"}, {"size", c.size}, {"part_size", c.part_size}}, token);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->status, c.status) << c.size << " in parts of " << c.part_size;
  }
}

// A message relayed to a device and not yet acknowledged, and a blob's grants, come back
// after a restart; relay numbers go on after the loaded ones, so the order holds.
TEST_F(KeptStateTest, RelayedMessagesAndGrantsOutliveARestart) {
  TestAccount account;
  ASSERT_TRUE(service_->create_account("alice", account.log_entries()));
  std::string token = log_in(account);
  const json to = {{{"account_id", account.account_id}, {"device_id", account.device_id}}};
  // The message is sent to the sender's own device, so its inbox holds it.
  ASSERT_EQ(post("/messages", {{"to", to}, {"envelope", "AQID"}, {"expires_at", nullptr}, {"wake", "message"}},
                 token)->status, 200);
  auto created = post("/blobs", {{"purpose", "transfer"}, {"size", 1}, {"part_size", 8}}, token);
  const std::string blob = json::parse(created->body)["blob_id"];
  // The grant's expiry 9 is stored as given, which blob_grants checks after the restart.
  ASSERT_EQ(post("/blobs/" + blob + "/grants", {{"account_ids", {"b"}}, {"expires_at", 9}}, token)->status, 200);

  restart();

  token = log_in(account);
  ASSERT_EQ(post("/messages", {{"to", to}, {"envelope", "BA"}, {"expires_at", nullptr}, {"wake", "sync"}},
                 token)->status, 200);
  auto inbox = http_->Get("/api/v1/messages?limit=200", {{"Authorization", "Bearer " + token}});
  ASSERT_EQ(inbox->status, 200);
  const json items = json::parse(inbox->body);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["envelope"], "AQID");
  // The message sent after the restart comes second, so relay numbers continued after the loaded
  // ones.
  EXPECT_EQ(items[1]["envelope"], "BA");
  EXPECT_EQ(items[0]["sender_device"], account.device_id);
  EXPECT_EQ(service_->blob_grants(blob), (json{{{"account_ids", {"b"}}, {"expires_at", 9}}}));

  ASSERT_EQ(post("/messages/ack", {{"ids", {items[0]["message_id"]}}}, token)->status, 200);
  // Acknowledging the older message leaves only the newer one queued.
  EXPECT_EQ(service_->queued_messages(account.device_id), 1u);
}

// A blob finished after a restart downloads whole from what both servers received, and
// the account's storage usage counts its bytes and those of the vault entry naming it.
TEST_F(KeptStateTest, ABlobFinishedAfterARestartDownloadsWholeAndCountsInTheUsage) {
  TestAccount account;
  ASSERT_TRUE(service_->create_account("alice", account.log_entries()));
  std::string token = log_in(account);
  const httplib::Headers auth = {{"Authorization", "Bearer " + token}};
  auto created = post("/blobs", {{"purpose", "vault"}, {"size", 12}, {"part_size", 8}}, token);
  ASSERT_EQ(created->status, 200);
  const std::string id = json::parse(created->body)["blob_id"];
  // 12 characters: part 0 takes the first 8, part 1 the last 4.
  const std::string bytes = "eight + four";
  ASSERT_EQ(http_->Put("/api/v1/blobs/" + id + "/parts/0", auth, bytes.substr(0, 8), "application/octet-stream")->status,
            200);
  // Usage counts part 0's 8 bytes while the blob is still unfinished.
  EXPECT_EQ(json::parse(http_->Get("/api/v1/storage/usage", auth)->body)["used_bytes"], 8);

  restart();
  token = log_in(account);
  const httplib::Headers again = {{"Authorization", "Bearer " + token}};
  // A part of another length than its place is refused and not counted.
  EXPECT_EQ(http_->Put("/api/v1/blobs/" + id + "/parts/1", again, "four+", "application/octet-stream")->status, 400);
  ASSERT_EQ(http_->Put("/api/v1/blobs/" + id + "/parts/1", again, bytes.substr(8, 4), "application/octet-stream")->status,
            200);
  // parts_digest is the SHA-384 of the parts' SHA-384 digests joined in order, sent as lower-case
  // hex.
  Bytes chain;
  for (const std::string& part : {bytes.substr(0, 8), bytes.substr(8, 4)}) {
    const Digest48 digest = sha384(ByteView(reinterpret_cast<const uint8_t*>(part.data()), part.size()));
    chain.insert(chain.end(), digest.begin(), digest.end());
  }
  ASSERT_EQ(post("/blobs/" + id + "/complete", {{"parts_digest", client::lower_hex(sha384(chain))}}, token)->status,
            200);
  auto content = http_->Get("/api/v1/blobs/" + id + "/content", again);
  ASSERT_EQ(content->status, 200);
  // Part 0 came from before the restart and part 1 after it, yet the download is the whole 12
  // bytes.
  EXPECT_EQ(content->body, bytes);
  ASSERT_EQ(post("/vault", {{"blob_id", id}, {"enc_meta", "bWV0YQ"}}, token)->status, 200);
  // Used bytes are 12 for the blob plus 6 for the vault entry; the test plan's quota is 10 GiB.
  EXPECT_EQ(json::parse(http_->Get("/api/v1/storage/usage", again)->body),
            (json{{"objects", 1}, {"plan", "test"}, {"quota_bytes", int64_t{10} << 30}, {"used_bytes", 12 + 6}}));
}

// A data folder of an earlier server, which kept the parts' bytes in its rows, still serves
// those blobs: the bytes move into the blob's file when the state is loaded.
TEST_F(KeptStateTest, PartBytesKeptInRowsByAnEarlierServerStillDownload) {
  TestAccount account;
  ASSERT_TRUE(service_->create_account("alice", account.log_entries()));
  http_.reset();
  service_.reset();
  server_.reset();
  // Base64url of raw bytes, the form the earlier rows stored their parts in.
  const auto text = [](const std::string& bytes) {
    return client::base64url_encode(ByteView(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  };
  // Size 5 in parts of 4: part 0 holds 4 bytes and part 1 holds 1.
  put_row(dir_.path() / "data", "blobs", "earlier",
          json{{"account_id", account.account_id}, {"size", 5}, {"part_size", 4}, {"complete", true},
               {"parts", {{"0", text("abcd")}, {"1", text("e")}}}}
              .dump());
  // Loading moves the row's part bytes into the blob's file before any request is served.
  start();

  const std::string token = log_in(account);
  auto content = http_->Get("/api/v1/blobs/earlier/content", {{"Authorization", "Bearer " + token}});
  ASSERT_EQ(content->status, 200);
  EXPECT_EQ(content->body, "abcde");
}

// Vault entries an earlier server filed, keyed by their places in the filing order, keep
// that order; entries filed later go after them without taking their keys.
TEST_F(KeptStateTest, VaultEntriesOfAnEarlierServerKeepTheirOrder) {
  TestAccount account;
  ASSERT_TRUE(service_->create_account("alice", account.log_entries()));
  http_.reset();
  service_.reset();
  server_.reset();
  const auto data = dir_.path() / "data";
  put_row(data, "blobs", "earlier",
          json{{"account_id", account.account_id}, {"size", 5}, {"part_size", 8}, {"complete", true},
               {"part_digests", json::object()}}
              .dump());
  // Keys are twelve-digit places in filing order, 0 and then 1.
  for (const auto& [key, id] : {std::pair{"000000000000", "first"}, std::pair{"000000000001", "second"}}) {
    put_row(data, "vault_entries", key,
            json{{"id", id}, {"account_id", account.account_id}, {"blob_id", "earlier"}, {"enc_meta", "bWV0YQ"},
                 {"size", 5}, {"created_at", 1}, {"updated_at", 1}}
                .dump());
  }
  start();

  std::string token = log_in(account);
  // Deleting "first" leaves "second" as the only earlier entry.
  ASSERT_EQ(http_->Delete("/api/v1/vault/first", {{"Authorization", "Bearer " + token}})->status, 200);
  auto filed = post("/vault", {{"blob_id", "earlier"}, {"enc_meta", "bmV3"}}, token);
  ASSERT_EQ(filed->status, 200);
  restart();

  token = log_in(account);
  json ids = json::array();
  for (const json& entry : json::parse(http_->Get("/api/v1/vault", {{"Authorization", "Bearer " + token}})->body)) {
    ids.push_back(entry["id"]);
  }
  // "second" still comes before the new entry, which therefore took neither key 0 nor key 1.
  EXPECT_EQ(ids, (json{"second", json::parse(filed->body)["id"]}));
}

// Account creation keeps the name trimmed and in lower case; a recovering user types it as
// they remember it.
TEST_F(KeptStateTest, RecoveryKitIsFoundUnderTheNameAsTyped) {
  TestAccount account;
  // A leading space and a capital letter, which creation trims and lowers.
  ASSERT_EQ(post("/accounts", {{"account_id", account.account_id},
                               {"username", " Alice"},
                               {"password", "a long password"},
                               {"entries", base64url_texts(account.log_entries())}})
                ->status,
            200);
  const std::string token = log_in(account);
  const std::string auth = client::base64url_encode(Bytes(32, 7));
  ASSERT_EQ(store_kit(token, auth), 200);
  restart();
  // Each spelling normalises to the same stored name, so the kit is found under all three.
  for (const char* typed : {"alice", " Alice", "ALICE "}) {
    EXPECT_EQ(post("/recovery/fetch", {{"username", typed}, {"auth", auth}})->status, 200) << typed;
  }
}

// Each request writes only the rows it changed: after every kind of change, a restart
// brings back exactly the rows the server held, each change in and nothing it replaced
// or removed left behind.
TEST_F(KeptStateTest, ARestartAfterEachKindOfChangeKeepsExactlyWhatWasWritten) {
  TestAccount account;
  client::IdentityLog log = account.identity_log();
  const std::string second_device = *client::new_random_uuid();
  std::string token;
  std::string enrollment;
  std::string blob;
  std::string entry;
  std::vector<std::string> messages;
  // Builds the header on each call, so it always follows the latest login.
  const auto auth = [&] { return httplib::Headers{{"Authorization", "Bearer " + token}}; };
  const auto status = [](const httplib::Result& result) { return result ? result->status : 0; };
  // An empty JSON value when there was no answer at all.
  const auto body = [](const httplib::Result& result) { return result ? json::parse(result->body) : json(); };
  const auto prekey = [&](uint64_t id, uint8_t kind) {
    auto made = client::SignedPrekey::create(account.device_key, kind, account.device_id, id,
                                             static_cast<int64_t>(client::unix_now()) + 86400,
                                             HybridKemSecretKey::generate(1)->public_key());
    return client::base64url_encode(*made->encode());
  };
  // A message id is recorded only when the send succeeds, so the ack steps acknowledge the latest
  // queued message.
  const auto send = [&](const json& to, const json& expires_at) {
    auto sent = post("/messages", {{"to", to}, {"envelope", "AQID"}, {"expires_at", expires_at}, {"wake", "message"}},
                     token);
    if (status(sent) == 200) messages.push_back(body(sent)["message_id"]);
    return status(sent);
  };
  const auto put_part = [&](int n, const std::string& bytes) {
    return status(http_->Put("/api/v1/blobs/" + blob + "/parts/" + std::to_string(n), auth(), bytes,
                             "application/octet-stream"));
  };
  // The second device is certified by the "log appended" step, before any message is sent.
  const json both_devices = {{{"account_id", account.account_id}, {"device_id", account.device_id}},
                             {{"account_id", account.account_id}, {"device_id", second_device}}};
  // 8 + 4 bytes, matching the 12-byte blob in parts of 8.
  const std::string parts[] = {"eight by", "four"};

  // The steps run in order and build on one another: the token, the enrollment, the blob and the
  // vault entry all come from earlier steps.
  struct Step {
    const char* name;
    std::function<int()> change;  // the answer's status
  } steps[] = {
      {"account created", [&] {
         // The first step runs with an empty token, because this route needs no session.
         return status(post("/accounts", {{"account_id", account.account_id}, {"username", "alice"},
                                          {"password", "a long password"}, {"entries", base64url_texts(
                                              *client::encode_log_entries(log))}}));
       }},
      {"log appended", [&] {
         // log grows by one entry here, and only that last encoded entry is posted.
         account.add_device(log, second_device, *HybridSigningKey::generate(1), *HybridKemSecretKey::generate(1));
         return status(post("/identity-log", {{"entries", base64url_texts(
                                                  std::vector<Bytes>{client::encode_log_entries(log)->back()})}},
                            token));
       }},
      {"prekeys uploaded", [&] {
         return status(post("/prekeys", {{"prekeys", {prekey(1, client::kSignedPrekey),
                                                      prekey(2, client::kOneTimePrekey)}}}, token));
       }},
      {"one-time prekey handed out", [&] {
         // Fetching the bundle hands out the one-time prekey, which changes the prekey rows.
         return status(http_->Get("/api/v1/accounts/" + account.account_id + "/bundle?suite=1", auth()));
       }},
      {"enrollment filed", [&] {
         auto filed = post("/enrollments", {{"username", "alice"}, {"password", "a long password"},
                                            {"device_id", "new-device"}, {"device_name", "tablet"},
                                            {"kind", "desktop"}, {"suite", 1}, {"sig_pk", "c2ln"},
                                            {"kem_pk", "a2Vt"}, {"commit", "Y29tbWl0"}});
         if (status(filed) == 200) enrollment = body(filed)["enrollment_id"];
         return status(filed);
       }},
      {"manager nonce posted", [&] {
         return status(post("/enrollments/" + enrollment + "/manager-nonce",
                            {{"nonce", client::base64url_encode(Bytes(32, 9))}}, token));
       }},
      {"enrollment approved", [&] {
         return status(post("/enrollments/" + enrollment + "/approve", {{"provisioning", "cHJvdg"}}, token));
       }},
      {"recovery kit stored", [&] { return store_kit(token, client::base64url_encode(Bytes(32, 7))); }},
      {"push registered", [&] {
         return status(post("/push/register", {{"provider", "fcm"}, {"token", "push-token"},
                                               {"voip_token", nullptr}, {"sandbox", true}}, token));
       }},
      {"push registration deleted", [&] { return status(http_->Delete("/api/v1/push/register", auth())); }},
      {"blob created", [&] {
         auto created = post("/blobs", {{"purpose", "vault"}, {"size", 12}, {"part_size", 8}}, token);
         if (status(created) == 200) blob = body(created)["blob_id"];
         return status(created);
       }},
      {"blob part received", [&] { return put_part(0, parts[0]); }},
      {"last blob part received", [&] { return put_part(1, parts[1]); }},
      {"blob completed", [&] {
         Bytes chain;
         for (const std::string& part : parts) {
           const Digest48 digest = sha384(as_bytes(part));
           chain.insert(chain.end(), digest.begin(), digest.end());
         }
         return status(post("/blobs/" + blob + "/complete", {{"parts_digest", client::lower_hex(sha384(chain))}},
                            token));
       }},
      {"blob granted", [&] {
         return status(post("/blobs/" + blob + "/grants", {{"account_ids", {"b"}}, {"expires_at", nullptr}}, token));
       }},
      {"vault entry filed", [&] {
         auto filed = post("/vault", {{"blob_id", blob}, {"enc_meta", "bWV0YQ"}}, token);
         if (status(filed) == 200) entry = body(filed)["id"];
         return status(filed);
       }},
      {"vault entry replaced", [&] {
         return status(http_->Put("/api/v1/vault/" + entry, auth(),
                                  json{{"blob_id", blob}, {"enc_meta", "bmV3"}}.dump(), "application/json"));
       }},
      {"vault entry deleted", [&] { return status(http_->Delete("/api/v1/vault/" + entry, auth())); }},
      {"message queued for two devices", [&] { return send(both_devices, nullptr); }},
      {"message acknowledged by one device", [&] {
         // The message is still queued for the second device, so its row changes instead of
         // disappearing.
         return status(post("/messages/ack", {{"ids", {messages.back()}}}, token));
       }},
      {"message queued", [&] { return send(json::array({both_devices[0]}), nullptr); }},
      {"message acknowledged by its last device", [&] {
         return status(post("/messages/ack", {{"ids", {messages.back()}}}, token));
       }},
      {"message queued that has expired", [&] { return send(json::array({both_devices[0]}), 1); }},
      {"expired message dropped", [&] { return status(http_->Get("/api/v1/messages?limit=200", auth())); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Taken before each change, to show that the step changed at least one row.
    const StateRows before = held_rows();
    ASSERT_EQ(step.change(), 200);
    const StateRows written = held_rows();
    // Each step must change at least one row, or the check after the restart would prove nothing.
    EXPECT_FALSE(differing_rows(written, before).empty());
    restart();
    // After the restart the loaded rows must equal the written ones exactly: nothing missing and
    // nothing stale.
    EXPECT_EQ(differing_rows(held_rows(), written), std::set<std::string>{});
    // Sessions are not kept, so each step after a restart needs a new login.
    token = log_in(account);
    ASSERT_FALSE(token.empty());
  }
}

// A state file changed behind the server's back is refused as a whole, not served in part.
TEST_F(KeptStateTest, RowsThatDoNotCheckOutAreRefused) {
  TestAccount account;
  const std::vector<Bytes> log = account.log_entries();
  ASSERT_TRUE(service_->create_account("alice", log));
  http_.reset();
  service_.reset();
  server_.reset();

  // An account row whose log is the one entry.
  const auto account_doc = [](const Bytes& entry) {
    return json{{"username", "alice"},
                {"entries", json::array({client::base64url_encode(entry)})},
                {"password_salt", ""},
                {"password_digest", client::base64url_encode(Bytes(48))}}
        .dump();
  };
  struct Case {
    const char* name;
    std::string part;
    std::string key;
    std::string doc;
    std::string error;
  } cases[] = {
      {"unknown part", "messages", "x", "{}", "unknown state part messages"},
      {"not JSON", "accounts", account.account_id, "{", ": malformed row"},
      {"log without its genesis", "accounts", account.account_id,
       account_doc(log[1]),
       "first entry must be genesis"},
      {"log filed under another account", "accounts", "other-account",
       account_doc(log[0]),
       "other-account: log of another account"},
      {"kit of an unknown account", "recovery_kits", "bob",
       json{{"account_id", "nobody"}, {"auth_digest", client::base64url_encode(Bytes(48))}, {"kit", "a2l0"}}.dump(),
       "kit of an unknown account"},
      {"enrollment without a suite", "enrollments", "open",
       json{{"enrollments", json::array({json{{"account_id", account.account_id}}})}}.dump(),
       "malformed enrollment request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own copy of the good folder, so only one bad row is ever present.
    ScratchDir copy;
    std::filesystem::copy(dir_.path() / "data", copy.path() / "data");
    put_row(copy.path() / "data", c.part, c.key, c.doc);
    TestServer server({.transport = Transport::kPlainHttp});
    // This service's server is never started: the load must fail on its own.
    ApiService service(server);
    auto kept = service.keep_state_in(copy.path() / "data");
    ASSERT_FALSE(kept);
    EXPECT_TRUE(kept.error().ends_with(c.error)) << kept.error();
  }
}

}  // namespace
}  // namespace vova::test_server
