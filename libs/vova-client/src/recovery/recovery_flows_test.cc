/*
 * Tests for account recovery and kit upload, run against a test service. Each test registers an
 * account and opens a manager client in `home`; a recovery writes a new profile under `target`. A
 * typical test pushes extra log entries, uploads a kit to get a code, and calls `recover_account`.
 * It then checks three things: the request bodies the test server recorded, the identity log the
 * service now holds, and the profile reopened from disk. Hooked variants fail or end the process
 * at named write steps, to check that a profile is either complete and unlocks or absent, and a
 * derived fixture swaps in a scripted stub server to feed odd fetch and log replies.
 */
#include "vova/client/recovery/recovery_flows.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "api/service_test_support.h"
#include "keystore/write_atomic_faults.h"
#include "recovery/recovery_flow_seams.h"
#include "vova/client/recovery/recovery.h"
#include "vova/client/keystore/profile_creation.h"
#include "vova/client/keystore/state_file.h"
#include "vova/client/keystore/write_atomic.h"

namespace vova::client {
namespace {

using test_server::reply_json;
using test_server::TestServer;
using testing::ScratchDir;

// Parses the JSON body of each recorded request whose target equals `path`, keeping the order in
// which the server received them.
std::vector<nlohmann::json> request_bodies(const TestServer& server, std::string_view path) {
  std::vector<nlohmann::json> bodies;
  for (const auto& request : server.requests()) {
    if (request.target == path) bodies.push_back(nlohmann::json::parse(request.body));
  }
  return bodies;
}

// Log entries as the requests carry them: base64url texts.
nlohmann::json entry_texts(std::span<const LogEntry> entries) {
  // Dereferences without a check, so encoding is assumed to succeed for the test's own entries.
  const std::vector<Bytes> encoded = *encode_log_entries(entries);
  nlohmann::json texts = nlohmann::json::array();
  for (const Bytes& entry : encoded) texts.push_back(base64url_encode(entry));
  return texts;
}

// Inverse of entry_texts: it base64url-decodes each element and decodes the batch, assuming every
// text is valid.
IdentityLog decode_texts(const nlohmann::json& texts) {
  std::vector<Bytes> encoded;
  for (const auto& text : texts) encoded.push_back(*base64url_decode(text.get<std::string>()));
  return *decode_log_entries(encoded);
}

// A state save that fails the way the disk would: the file is written, the rename fails.
ClientResult<void> failing_save(Client& client) {
  // Targets the state file of the client's own account directory, so the fault hits the same path
  // that save_state would write.
  return write_atomic_with_fault(account_file_paths(client.account_dir()).state,
                                 as_bytes(std::string_view("state")), AtomicWriteFault::kRename);
}

// Each test gets a freshly registered account, a manager client opened on it in `home`, and an
// empty `target` directory for recovered profiles.
class RecoveryFlowsTest : public testing::ServiceTest {
 protected:
  // Members initialise in declaration order (home, target, account, manager). So `home` exists and
  // `account` is registered before the manager opens its client. Reordering the fields would break
  // this.
  RecoveryFlowsTest() : account(register_account()), manager(open_client(account, home)) {}

  // Logs the manager in and stores a kit; the code it returns.
  std::string upload_kit() {
    // Logs in before the upload. The returned text is the code that recover() later parses.
    EXPECT_TRUE(manager.authenticate());
    auto code = upload_recovery_kit(manager);
    EXPECT_TRUE(code) << code.error().message();
    return std::string(*code);
  }

  // Sends the entries the test added to its copy of the log since `from`.
  void push_log(size_t from) {
    // Sends only the log suffix starting at `from`. Callers therefore take account.log.size()
    // before adding devices or a rotation, so that only the new entries go out.
    EXPECT_TRUE(manager.ensure_session());
    auto pushed = manager.api().post_json(
        "/identity-log", {{"entries", entry_texts(std::span(account.log).subspan(from))}});
    EXPECT_TRUE(pushed) << pushed.error().message();
  }

  // The profile goes to target/data/profile. An empty `origin` means the fixture's server; a
  // non-empty one points recovery at a stub. The new password "new pw" differs from the manager's
  // "pw", which lets tests tell the two key stores apart.
  RecoveryInputs inputs(const std::string& code, bool revoke_others = true,
                        const std::string& origin = "") const {
    return RecoveryInputs{.profile_dir = target.path() / "data" / "profile",
                          .server = origin.empty() ? server.origin() : origin,
                          .username = account.username,
                          .recovery_code = secret_text(code),
                          .device_name = "new laptop",
                          .device_kind = "desktop",
                          .protector = testing::fast_protector("new pw"),
                          .revoke_others = revoke_others,
                          .profile_lock = nullptr};
  }

  // Runs the unhooked recovery over the test transport. Tests that inject faults call
  // recover_account_hooked directly instead.
  ClientResult<Client> recover(const RecoveryInputs& in) {
    return recover_account(in, testing::test_transport());
  }

  ScratchDir home;
  ScratchDir target;
  testing::ServerAccount account;
  Client manager;
};

TEST_F(RecoveryFlowsTest, RecoveryRevokesTheActiveDevicesAndLeavesAProfileThatUnlocks) {
  const size_t before = account.log.size();
  // The account now has its registered device plus "phone"; both are active and will be revoked.
  add_device(account, "phone");
  // Valid two years ago for a year: expired, so not among the devices to revoke.
  add_device(account, "old", {.issued_offset = -2 * kCertLifetime});
  push_log(before);
  const std::string code = upload_kit();

  auto recovered = recover(inputs(code));
  ASSERT_TRUE(recovered) << recovered.error().message();

  // Exactly one completion is expected. Its entries are the new device's DeviceAdded followed by
  // one revocation per active device, so 1 + 2 = 3.
  auto completions = request_bodies(server, "/api/v1/recovery/complete");
  ASSERT_EQ(completions.size(), 1u);
  const IdentityLog entries = decode_texts(completions[0]["entries"]);
  ASSERT_EQ(entries.size(), 3u);
  const auto& added = std::get<LogEvent::DeviceAdded>(entries[0].event.value).cert;
  EXPECT_EQ(added.device_id, recovered->state().device_id);
  EXPECT_EQ(added.account_id, account.account_id);
  EXPECT_EQ(added.name, "new laptop");
  EXPECT_EQ(added.serial, 1u);
  EXPECT_EQ(added.manager, 1u);
  EXPECT_EQ(added.extra_keys.size(), 2u);
  // The expected ids are sorted before the comparison, because revocations are expected in
  // ascending device-id order in entries[1] and entries[2].
  std::vector<std::string> active = {account.devices[0].device_id, account.devices[1].device_id};
  std::ranges::sort(active);
  for (size_t i = 0; i < 2; ++i) {
    const auto& revocation = std::get<LogEvent::DeviceRevoked>(entries[1 + i].event.value).revocation;
    EXPECT_EQ(revocation.device_id, active[i]);
    EXPECT_EQ(revocation.reason, kRevocationLost);
  }
  // The server took them: the recovered device is now the account's only active one.
  auto server_log = decode_log_entries(service.identity_log(account.account_id));
  auto state = verify_identity_log(*server_log);
  ASSERT_TRUE(state);
  // Evaluated at the current time: of the registered device, phone, old and the new device, only
  // the new one remains active.
  auto now_active = state->active_devices(static_cast<int64_t>(unix_now()));
  ASSERT_EQ(now_active.size(), 1u);
  EXPECT_EQ(now_active[0]->device_id, recovered->state().device_id);
  EXPECT_TRUE(recovered->api().has_token());

  // Reopens the profile from disk with the new password. The saved state must equal what the
  // returned client holds in memory.
  auto reopened = open_account(inputs(code).profile_dir, testing::fast_protector("new pw"));
  ASSERT_TRUE(reopened) << reopened.error().message();
  const State& saved = reopened->state();
  EXPECT_EQ(saved, recovered->state());
  EXPECT_EQ(saved.server, server.origin());
  EXPECT_EQ(saved.account_id, account.account_id);
  EXPECT_EQ(saved.username, "alice");
  EXPECT_EQ(saved.device_name, "new laptop");
  EXPECT_EQ(saved.device_kind, "desktop");
  EXPECT_TRUE(saved.recovery_acknowledged);
  EXPECT_EQ(base64url_decode(saved.recovery_backup_pk.value())->size(), 30357u);
  EXPECT_EQ(saved.default_suite, 0);
  // The account's log as the server now holds it is pinned as the own identity.
  ASSERT_TRUE(saved.own_pin);
  // The pinned length covers the whole server log, including the entries the completion added.
  EXPECT_EQ(saved.own_pin->log_len, server_log->size());
  // Prekeys of every suite are on the server, their secrets in the new key store.
  EXPECT_FALSE(service.uploaded_prekeys(saved.device_id).empty());
  EXPECT_EQ(reopened->secrets().prekeys, recovered->secrets().prekeys);
  EXPECT_FALSE(reopened->secrets().prekeys.empty());
  // The identity key came out of the kit, so it equals the manager's key.
  EXPECT_EQ(reopened->secrets().aik, manager.secrets().aik);
  EXPECT_EQ(reopened->secrets().aik_suite, 1);
  // The manager's password must not unlock the recovered key store.
  EXPECT_EQ(open_account(inputs(code).profile_dir, testing::fast_protector("pw")).error(),
            ClientError::locked());
}

TEST_F(RecoveryFlowsTest, WithoutRevokeOthersOneEntryAndTheTypedNameGoesOutAsTyped) {
  const std::string code = upload_kit();
  RecoveryInputs in = inputs(code, false);
  // The trailing space is sent to the server unchanged in the fetch body. The saved state,
  // however, holds "alice".
  in.username = "alice ";
  auto recovered = recover(in);
  ASSERT_TRUE(recovered) << recovered.error().message();
  EXPECT_EQ(request_bodies(server, "/api/v1/recovery/fetch").at(0)["username"], "alice ");
  EXPECT_EQ(recovered->state().username, "alice");
  // With revoke_others false, the completion carries only the DeviceAdded entry, so the manager's
  // device and the new one both stay active.
  EXPECT_EQ(request_bodies(server, "/api/v1/recovery/complete").at(0)["entries"].size(), 1u);
  auto state = verify_identity_log(*decode_log_entries(service.identity_log(account.account_id)));
  EXPECT_EQ(state->active_devices(static_cast<int64_t>(unix_now())).size(), 2u);
}

TEST_F(RecoveryFlowsTest, RecoveryWhileAnotherCreationRunsIsRefusedBeforeAnyRequest) {
  const std::string code = upload_kit();
  const RecoveryInputs in = inputs(code);
  // `running` stays alive until the end of the test, so the profile directory counts as being
  // created while recover() runs.
  auto running = ProfileCreation::begin(in.profile_dir);
  ASSERT_TRUE(running);
  // The request count is taken before the call and compared after it, which proves the refusal
  // comes before any network traffic.
  const size_t requests = server.requests().size();
  EXPECT_EQ(recover(in).error().message(), "invalid input: profile already exists");
  EXPECT_EQ(server.requests().size(), requests);
}

TEST_F(RecoveryFlowsTest, ExistingKeyStoreIsRefusedBeforeAnyRequest) {
  const std::string code = upload_kit();
  const RecoveryInputs in = inputs(code);
  // A key store already on disk counts as an existing profile, just as a running creation does.
  ASSERT_TRUE(create_private_folders(in.profile_dir));
  ASSERT_TRUE(create_keystore(account_file_paths(in.profile_dir).keystore,
                              testing::fast_protector("x"), testing::sample_secrets()));
  const size_t requests = server.requests().size();
  auto recovered = recover(in);
  ASSERT_FALSE(recovered);
  EXPECT_EQ(recovered.error().message(), "invalid input: profile already exists");
  EXPECT_EQ(server.requests().size(), requests);
}

TEST_F(RecoveryFlowsTest, RotatedIdentityKeyIsRefusedAndNothingIsWritten) {
  const std::string code = upload_kit();
  // The identity key changes after the kit was made.
  const size_t before = account.log.size();
  auto new_aik = HybridSigningKey::generate(1);
  auto rotation = make_aik_rotation(*new_aik, account.aik.verifying_key());
  // The rotation entry is signed by the old identity key and then pushed. The server's log then
  // names a key that differs from the one in the kit.
  ASSERT_TRUE(append_log_entry(account.log, account.aik, *rotation, unix_now()));
  push_log(before);

  auto recovered = recover(inputs(code));
  ASSERT_FALSE(recovered);
  EXPECT_EQ(recovered.error().message(),
            "invalid input: recovery key does not match current identity");
  // The mismatch is detected after fetching the log and before completion, and not even the
  // profile directory is created.
  EXPECT_TRUE(request_bodies(server, "/api/v1/recovery/complete").empty());
  EXPECT_FALSE(std::filesystem::exists(target.path() / "data" / "profile"));
}

TEST_F(RecoveryFlowsTest, FailedKeystoreWriteLeavesNoProfileSoThatARetryWorks) {
  const std::string code = upload_kit();
  const RecoveryInputs in = inputs(code);
  // The last write fails the way the disk would: the file is written, the rename fails.
  auto failed = recover_account_hooked(in, testing::test_transport(),
                                       [](std::string_view step) -> ClientResult<void> {
                                         if (step == "keystore.json: synced") {
                                           return std::unexpected(ClientError::io_from_errno(EIO));
                                         }
                                         return {};
                                       });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), ClientErrorKind::Io);
  // The failed attempt removes whatever it wrote, so the same directory can be recovered into
  // again.
  EXPECT_FALSE(account_exists(in.profile_dir));

  auto recovered = recover(in);
  ASSERT_TRUE(recovered) << recovered.error().message();
  ASSERT_TRUE(open_account(in.profile_dir, testing::fast_protector("new pw")));
  // The device of the failed attempt, whose keys are gone, is revoked by the second one.
  auto completions = request_bodies(server, "/api/v1/recovery/complete");
  ASSERT_EQ(completions.size(), 2u);
  const std::string ghost =
      std::get<LogEvent::DeviceAdded>(decode_texts(completions[0]["entries"])[0].event.value).cert.device_id;
  std::vector<std::string> revoked;
  for (const LogEntry& entry : decode_texts(completions[1]["entries"])) {
    if (auto* r = std::get_if<LogEvent::DeviceRevoked>(&entry.event.value)) {
      revoked.push_back(r->revocation.device_id);
    }
  }
  EXPECT_NE(std::ranges::find(revoked, ghost), revoked.end());
}

// The process dies (no destructors, no clean-up) right after each step of writing the
// profile in turn; the next start finds a profile that unlocks, or none and may recover
// again with the same code.
TEST_F(RecoveryFlowsTest, ACrashWhileWritingTheProfileLeavesOneThatUnlocksOrNone) {
  constexpr int kDied = 42;
  const std::string code = upload_kit();
  int unfinished = 0;
  // `stop` counts upward. Each child dies at the stop-th hook call, so each round cuts the write
  // one step later, and the loop ends once a child runs through every step.
  for (int stop = 1;; ++stop) {
    // A fresh directory each round keeps what one crash leaves behind from affecting the next
    // round.
    ScratchDir place;
    RecoveryInputs in = inputs(code);
    in.profile_dir = place.path() / "profile";
    const pid_t child = ::fork();
    if (child == 0) {
      int seen = 0;
      auto recovered = recover_account_hooked(in, testing::test_transport(),
                                              [&](std::string_view) -> ClientResult<void> {
                                                // `_exit` skips destructors and atexit handlers, so
                                                // partially written files stay exactly as the
                                                // process left them.
                                                if (++seen == stop) ::_exit(kDied);
                                                return {};
                                              });
      // A recovery that fails for some other reason exits with 1. The parent's check against kDied
      // then reports the failure, with this message on stderr.
      if (!recovered) std::fprintf(stderr, "stop %d: %s\n", stop, recovered.error().message().c_str());
      ::_exit(recovered ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit 0 means `stop` exceeded the number of steps, so recovery ran to the end and the loop
    // stops.
    if (WEXITSTATUS(status) == 0) {
      EXPECT_TRUE(open_account(in.profile_dir, testing::fast_protector("new pw")));
      break;
    }
    ASSERT_EQ(WEXITSTATUS(status), kDied) << "stop " << stop;
    // A profile that already unlocks is a finished outcome, and the test moves on to the next
    // stop.
    if (open_account(in.profile_dir, testing::fast_protector("new pw"))) continue;
    ++unfinished;
    EXPECT_FALSE(account_exists(in.profile_dir)) << "stop " << stop;
    // Otherwise nothing may remain, and recovering again in the same place with the same code must
    // succeed.
    auto again = recover(in);
    ASSERT_TRUE(again) << "stop " << stop << ": " << again.error().message();
  }
  // Guards against every stop happening to leave a finished profile, which would leave the retry
  // path untested.
  EXPECT_GT(unfinished, 0);
}

TEST_F(RecoveryFlowsTest, FailedLoginKeepsTheCompleteProfile) {
  const std::string code = upload_kit();
  // The server's clock is past every certificate: it knows no active device to log in.
  service.set_now(static_cast<int64_t>(unix_now()) + 2 * kCertLifetime);
  const RecoveryInputs in = inputs(code);
  auto recovered = recover(in);
  ASSERT_FALSE(recovered);
  EXPECT_EQ(recovered.error().message(), "server error 404: unknown device");
  EXPECT_TRUE(open_account(in.profile_dir, testing::fast_protector("new pw")));
  // The kept profile blocks a second recovery into the same directory.
  EXPECT_EQ(recover(in).error().message(), "invalid input: profile already exists");
}

TEST_F(RecoveryFlowsTest, KitUploadNeedsTheIdentityKey) {
  // With no identity key, the upload is refused locally; the unchanged request count shows that
  // nothing was sent.
  manager.secrets().aik.reset();
  ASSERT_TRUE(manager.authenticate());
  const size_t requests = server.requests().size();
  auto code = upload_recovery_kit(manager);
  ASSERT_FALSE(code);
  EXPECT_EQ(code.error().message(), "this device is not a manager device");
  EXPECT_EQ(server.requests().size(), requests);
}

TEST_F(RecoveryFlowsTest, KitUploadRecordsTheBackupKeyUntilAcknowledged) {
  // Setting the flag first lets the test observe the upload clearing it.
  manager.state().recovery_acknowledged = true;
  const std::string code = upload_kit();
  EXPECT_TRUE(parse_recovery_code(code));
  const auto put = request_bodies(server, "/api/v1/recovery/kit");
  ASSERT_EQ(put.size(), 1u);
  EXPECT_EQ(base64url_decode(put[0]["auth"].get<std::string>())->size(), 32u);

  // Reads the manager's own profile in `home` with its password "pw", to see what the upload saved
  // to disk.
  auto reopen = [&] { return open_account(home.path(), testing::fast_protector("pw")); };
  const std::string backup_pk = manager.state().recovery_backup_pk.value();
  EXPECT_EQ(base64url_decode(backup_pk)->size(), 30357u);
  EXPECT_FALSE(manager.state().recovery_acknowledged);
  // The upload persisted its state change: the state on disk equals the state in memory.
  EXPECT_EQ(reopen()->state(), manager.state());

  ASSERT_TRUE(acknowledge_recovery(manager));
  EXPECT_TRUE(reopen()->state().recovery_acknowledged);
  // Acknowledging keeps the recorded backup key and only sets the flag.
  EXPECT_EQ(reopen()->state().recovery_backup_pk, backup_pk);
}

TEST_F(RecoveryFlowsTest, KitUploadWhoseStateSaveFailsStillClearsTheAcknowledgement) {
  manager.state().recovery_acknowledged = true;
  ASSERT_TRUE(save_state(manager));
  ASSERT_TRUE(manager.authenticate());
  int saves = 0;
  // The first save fails through failing_save and later saves are real. `saves == 2` shows the
  // upload saves again after the failure, and the cleared flag reaches disk even though the call
  // reports Io.
  auto code = upload_recovery_kit_saving(manager, [&saves](Client& client) {
    return ++saves == 1 ? failing_save(client) : save_state(client);
  });
  ASSERT_FALSE(code);
  EXPECT_EQ(code.error().kind(), ClientErrorKind::Io);
  EXPECT_EQ(saves, 2);
  EXPECT_FALSE(manager.state().recovery_acknowledged);
  EXPECT_FALSE(open_account(home.path(), testing::fast_protector("pw"))->state().recovery_acknowledged);
}

// Odd replies from a scripted server: the kit and log are the account's real ones.
class RecoveryRepliesTest : public RecoveryFlowsTest {
 protected:
  // The kit is sealed under the fixture's own `secret` and carries the manager's real identity key
  // with suite 1. It is opened with the code formatted from that same secret, and `secret` is
  // initialised before this body runs.
  RecoveryRepliesTest() {
    Kit kit;
    kit.account_id = secret_text(account.account_id);
    kit.username = secret_text(account.username);
    kit.aik = *manager.secrets().aik;
    kit.aik_suite = 1;
    sealed_kit = base64url_encode(*seal_kit(secret, kit));
    log_texts = entry_texts(account.log);
  }

  // Recovers against a server answering fetch and log as given and refusing completion.
  ClientResult<Client> recover_with(TestServer& stub, const nlohmann::json& fetch_reply,
                                    const nlohmann::json& log_reply) {
    stub.route("POST", "/api/v1/recovery/fetch",
               [fetch_reply](const auto&, auto& res) { reply_json(res, 200, fetch_reply); });
    stub.route("POST", "/api/v1/recovery/log",
               [log_reply](const auto&, auto& res) { reply_json(res, 200, log_reply); });
    // Completion always fails with 503. Any recovery that gets past fetch and log therefore ends
    // with "server error 503: closed" and writes no profile.
    stub.route("POST", "/api/v1/recovery/complete", [](const auto&, auto& res) {
      test_server::reply_error(res, 503, "closed");
    });
    EXPECT_TRUE(stub.start());
    return recover(inputs(std::string(format_recovery_code(secret)), true, stub.origin()));
  }

  RecoverySecret secret = *new_recovery_secret();
  std::string sealed_kit;
  nlohmann::json log_texts;
};

TEST_F(RecoveryRepliesTest, FetchRepliesThatEndTheRecovery) {
  struct Case {
    nlohmann::json fetch;
    std::string message;
  };
  // A missing or non-string kit gets the same message as a kit that fails to open. Text that is
  // not base64url gives "kit". A foreign or null account_id gives the account-mismatch message.
  const Case cases[] = {
      {{{"account_id", account.account_id}}, "invalid input: recovery key does not match this account"},
      {{{"account_id", account.account_id}, {"kit", 5}},
       "invalid input: recovery key does not match this account"},
      {{{"account_id", account.account_id}, {"kit", "a+b/"}}, "invalid input: kit"},
      {{{"account_id", *new_random_uuid()}, {"kit", sealed_kit}}, "invalid input: kit account mismatch"},
      {{{"account_id", nullptr}, {"kit", sealed_kit}}, "invalid input: kit account mismatch"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh stub, so its routes and its recorded request count start empty.
    TestServer stub;
    auto recovered = recover_with(stub, c.fetch, {{"entries", log_texts}});
    ASSERT_FALSE(recovered) << c.fetch.dump();
    EXPECT_EQ(recovered.error().message(), c.message) << c.fetch.dump();
    // One request means every case ends right after the fetch.
    EXPECT_EQ(stub.requests().size(), 1u) << c.fetch.dump();
  }
}

TEST_F(RecoveryRepliesTest, MissingTokenIsSentEmptyAndNonTextEntriesAreSkipped) {
  nlohmann::json entries = log_texts;
  // Puts a number at index 1 and a non-base64url text at the end of the real log entries.
  entries.insert(entries.begin() + 1, 7);
  entries.push_back("not base64url!");
  TestServer stub;
  // The fetch reply has no recovery_token, so the later requests carry an empty one.
  auto recovered = recover_with(stub, {{"account_id", account.account_id}, {"kit", sealed_kit}},
                                {{"entries", entries}});
  ASSERT_FALSE(recovered);
  EXPECT_EQ(recovered.error().message(), "server error 503: closed");
  EXPECT_EQ(request_bodies(stub, "/api/v1/recovery/log").at(0),
            (nlohmann::json{{"recovery_token", ""}}));
  // The log verified without the skipped elements: its one device is revoked.
  const auto complete = request_bodies(stub, "/api/v1/recovery/complete").at(0);
  EXPECT_EQ(complete["recovery_token"], "");
  const IdentityLog added = decode_texts(complete["entries"]);
  // Two entries: the new device's DeviceAdded, then the revocation of the account's only device.
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(std::get<LogEvent::DeviceRevoked>(added[1].event.value).revocation.device_id,
            account.devices[0].device_id);
  EXPECT_FALSE(std::filesystem::exists(target.path() / "data" / "profile"));
}

}  // namespace
}  // namespace vova::client
