/*
 * Tests for how a manager device checks enrollment requests from new devices, first offline
 * through check_enrollment_request and then through Client::pending_enrollments against the test
 * service. NewDevice computes the new device's side with the same offline functions: its
 * commitment, the request it files and the code it would show. The live tests follow one path: a
 * request is added to the service, the first listing posts a manager nonce and keeps the
 * commitment, the service reveals the device nonce, and a later listing yields the code. If a
 * request is swapped or spoiled after the nonce was posted, its row is flagged while the other
 * rows still get their codes.
 */
#include "vova/client/identity/pending_enrollments.h"

#include <gtest/gtest.h>

#include <variant>

#include "api/service_test_support.h"
#include "vova/client/identity/enrollment_code.h"
#include "vova/client/keystore/state_file.h"

namespace vova::client {
namespace {

using test_server::EnrollmentRequest;
using test_server::reply_error;
using test_server::reply_json;
using test_server::TestServer;
using testing::ScratchDir;

Bytes filled(size_t size, uint8_t value) { return Bytes(size, value); }

// A new device's side of the exchange, computed with the offline functions.
struct NewDevice {
  // Raw key and nonce bytes; request() base64url-encodes them into the request as the server would
  // hold it.
  Bytes sig_pk;
  Bytes kem_pk;
  Bytes extra_keys;  // empty: the request carries none and commits to the empty list
  Bytes nonce;

  // An empty extra_keys becomes the single byte 0 here, so commitment() and code() both cover that
  // one-byte list while request() leaves extra_keys out of the request.
  Bytes committed_extra_keys() const { return extra_keys.empty() ? Bytes{0} : extra_keys; }
  // The digest binds both public keys, the committed extra keys and the device nonce, so changing
  // any of them gives another commitment.
  Digest48 commitment() const {
    return enrollment_commitment(sig_pk, kem_pk, committed_extra_keys(), nonce);
  }
  // device_nonce stays unset because this is the request as filed before the reveal; the tests set
  // it later, either through revealed() or through the service.
  EnrollmentRequest request(const std::string& id) const {
    return {.id = id,
            .device_id = "2b7d5e8a-3c41-4f6e-9a0b-7c1d2e3f4a5b",
            .sig_pk = base64url_encode(sig_pk),
            .kem_pk = base64url_encode(kem_pk),
            .commit = base64url_encode(commitment()),
            .extra_keys = extra_keys.empty() ? std::nullopt
                                             : std::optional(base64url_encode(extra_keys)),
            .device_nonce = std::nullopt};
  }
  // The expected code, computed the way the new device computes it; the tests compare it with what
  // the manager side derives.
  std::string code(ByteView account_fp, std::string_view id, ByteView manager_nonce) const {
    const Bytes extra = committed_extra_keys();
    return enrollment_sas({account_fp, id, sig_pk, kem_pk, extra, nonce, manager_nonce});
  }
};

// Uses the public keys and the encoded key sets of a real device, with a nonce of 32 copies of
// nonce_byte, so devices built from the same keys differ only by their nonce.
NewDevice real_device(const NewDeviceKeys& keys, uint8_t nonce_byte) {
  return {keys.signing.verifying_key().to_bytes(), keys.kem.public_key().to_bytes(),
          *encode_suite_key_sets(keys.key_sets), filled(32, nonce_byte)};
}

// The request as a listing row would carry it; created_at is fixed and the caller chooses
// manager_nonce_set.
Pending pending_of(const EnrollmentRequest& r, bool manager_nonce_set) {
  return {.id = r.id, .device_id = r.device_id, .device_name = r.device_name, .kind = r.kind,
          .suite = r.suite, .sig_pk = r.sig_pk, .kem_pk = r.kem_pk, .commit = r.commit,
          .device_nonce = r.device_nonce, .manager_nonce_set = manager_nonce_set,
          .extra_keys = r.extra_keys, .created_at = 1};
}

// Each case changes one thing in the manager's state or in the filed request, then checks whether
// the result is a code, no code yet, or an error.
TEST(CheckEnrollmentRequest, NoncesCommitmentAndTheKeptCommitDecide) {
  const Bytes account_fp = filled(48, 0xa1);
  const Bytes manager_nonce = filled(32, 0x5c);
  // device commits to 9 extra key bytes; bare has none and is checked after the table.
  const NewDevice device{filled(40, 1), filled(50, 2), filled(9, 3), filled(32, 4)};
  const NewDevice bare{filled(40, 1), filled(50, 2), {}, filled(32, 4)};
  const std::string id = "req-1";

  // The state a manager device is in after posting its nonce for the request as filed.
  auto revealed = [&](const NewDevice& d) {
    // The filed request after the new device has revealed its nonce.
    EnrollmentRequest r = d.request(id);
    r.device_nonce = base64url_encode(d.nonce);
    return r;
  };
  // The manager's state after it posted its nonce; the kept commit is copied from the filed
  // request, so the two agree unless a case changes one side.
  auto state_for = [&](const EnrollmentRequest& filed) {
    State state;
    state.manager_nonces[id] = base64url_encode(manager_nonce);
    state.manager_commits[id] = filed.commit;
    return state;
  };
  // The code the new device shows when both nonces are known and nothing was changed.
  const std::string good_code = device.code(account_fp, id, manager_nonce);

  using Outcome = std::variant<std::nullopt_t, std::string, ClientError>;
  // An outcome of nullopt means no code yet and no error, a string is the expected code, and a
  // ClientError is the expected failure.
  struct Case {
    const char* name;
    std::function<void(State&, EnrollmentRequest&)> change;
    Outcome outcome;
  };
  // The first five cases give no code but also no error: either nonce is missing or does not
  // decode. Fields that do not decode give invalid_input, while a commitment that does not match
  // gives the integrity error.
  const Case cases[] = {
      {"both nonces, sound request", [](State&, EnrollmentRequest&) {}, good_code},
      {"device nonce not revealed", [](State&, EnrollmentRequest& r) { r.device_nonce.reset(); },
       std::nullopt},
      {"device nonce not base64url", [](State&, EnrollmentRequest& r) { r.device_nonce = "a+b/"; },
       std::nullopt},
      {"no manager nonce here: nothing else is looked at",
       [&](State& s, EnrollmentRequest& r) {
         // With the manager nonce gone, a spoiled sig_pk still gives nullopt, which shows the
         // manager nonce is checked before any request field is decoded.
         s.manager_nonces.clear();
         r.sig_pk = "!";
       },
       std::nullopt},
      {"manager nonce not base64url", [&](State& s, EnrollmentRequest&) { s.manager_nonces[id] = "=="; },
       std::nullopt},
      {"sig_pk", [](State&, EnrollmentRequest& r) { r.sig_pk = "!"; }, ClientError::invalid_input("sig_pk")},
      {"kem_pk", [](State&, EnrollmentRequest& r) { r.kem_pk = "!"; }, ClientError::invalid_input("kem_pk")},
      {"extra_keys", [](State&, EnrollmentRequest& r) { r.extra_keys = "!"; },
       ClientError::invalid_input("extra_keys")},
      {"commit", [](State&, EnrollmentRequest& r) { r.commit = "!"; }, ClientError::invalid_input("commit")},
      {"commit of 47 bytes",
       [&](State& s, EnrollmentRequest& r) {
         // The commit is cut to 47 bytes and the kept commit is set to the same text, so it still
         // decodes and still matches the kept one, but it fails as a commitment.
         Bytes short_commit = *base64url_decode(r.commit);
         short_commit.pop_back();
         s.manager_commits[id] = r.commit = base64url_encode(short_commit);
       },
       enrollment_integrity_error()},
      {"commit of 48 other bytes",
       [&](State& s, EnrollmentRequest& r) { s.manager_commits[id] = r.commit = base64url_encode(filled(48, 9)); },
       enrollment_integrity_error()},
      {"other keys with their own sound commitment after the nonce was posted",
       [&](State&, EnrollmentRequest& r) {
         // Flipping one kem_pk bit and rebuilding the request gives a commitment that holds for
         // the new keys but differs from the commit kept when the nonce was posted.
         NewDevice other = device;
         other.kem_pk[0] ^= 1;
         r = revealed(other);
       },
       enrollment_integrity_error()},
      {"no commitment kept for the request", [&](State& s, EnrollmentRequest&) { s.manager_commits.clear(); },
       enrollment_integrity_error()},
  };
  // Every case starts from a fresh filed request and state, so no change carries over to the next
  // case.
  for (const Case& c : cases) {
    EnrollmentRequest filed = revealed(device);
    State state = state_for(filed);
    c.change(state, filed);
    // manager_nonce_set is true, as it would be after this device posted its nonce.
    auto checked = check_enrollment_request(state, pending_of(filed, true), account_fp);
    // In an error case the exact error must match, and nothing else is checked.
    if (auto* error = std::get_if<ClientError>(&c.outcome)) {
      ASSERT_FALSE(checked) << c.name;
      EXPECT_EQ(checked.error(), *error) << c.name;
      continue;
    }
    // Every other case must succeed; the streamed message names the failing case.
    ASSERT_TRUE(checked) << c.name << ": " << checked.error().message();
    if (auto* code = std::get_if<std::string>(&c.outcome)) {
      EXPECT_EQ(*checked, *code) << c.name;
    } else {
      EXPECT_EQ(*checked, std::nullopt) << c.name;
    }
  }

  // Without further key sets the request is checked against the empty list's encoding.
  const EnrollmentRequest filed = revealed(bare);
  // The bare device's code is computed over Bytes{0}, and the manager must arrive at the same
  // code.
  auto checked = check_enrollment_request(state_for(filed), pending_of(filed, true), account_fp);
  ASSERT_TRUE(checked);
  EXPECT_EQ(*checked, std::optional(bare.code(account_fp, id, manager_nonce)));
}

// The warning text is shown to the user as it stands, so its exact wording is asserted.
TEST(EnrollmentIntegrityError, TheUserReadsTheWarningItself) {
  const ClientError error = enrollment_integrity_error();
  EXPECT_EQ(error.kind(), ClientErrorKind::IntegrityWarning);
  EXPECT_EQ(error.message(), "enrollment request failed its integrity check \u2014 do not approve");
}

// Registers an account on the test service and opens a client for it in a scratch folder.
class PendingEnrollmentsTest : public testing::ServiceTest {
 protected:
  // Members are built in declaration order, so dir exists before open_client writes into it; dir
  // must stay declared before client.
  PendingEnrollmentsTest() : account(register_account()), client(open_client(account, dir)) {}

  // Only the manager-nonce posts recorded by the server, in the order they were made.
  std::vector<test_server::RecordedRequest> nonce_posts() const {
    std::vector<test_server::RecordedRequest> out;
    for (auto& r : server.requests()) {
      if (r.method == "POST" && r.target.ends_with("/manager-nonce")) out.push_back(r);
    }
    return out;
  }

  Digest48 account_fp() const { return account.aik.verifying_key().fingerprint(); }

  // The new device's code once it fetched the manager nonce the server holds.
  std::string new_device_code(const NewDevice& device, const std::string& id) const {
    // Dereferences the nonce the service holds, so it may only be called after a nonce was posted
    // for id.
    return device.code(account_fp(), id, *base64url_decode(*service.manager_nonce(id)));
  }

  ClientResult<std::vector<PendingEnrollment>> list() { return client.pending_enrollments(); }

  ScratchDir dir;
  testing::ServerAccount account;
  Client client;
};

// Follows one request from the first listing through the reveal to the code shown.
TEST_F(PendingEnrollmentsTest, ManagerShowsTheNewDevicesCodeAfterTheReveal) {
  const NewDevice device = real_device(testing::device(), 7);
  const std::string id = "4c0a0f51-6e3b-4d7a-8f2e-1b9c3d5e7f60";
  service.add_enrollment(account.account_id, device.request(id));

  // First listing: a nonce of this device is posted and kept with the commitment.
  auto first = list();
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ((*first)[0].request.id, id);
  EXPECT_EQ((*first)[0].code, std::nullopt);
  EXPECT_FALSE((*first)[0].integrity_failed);
  // The listing posts exactly one nonce, and the request id sits in its path.
  ASSERT_EQ(nonce_posts().size(), 1u);
  EXPECT_EQ(nonce_posts()[0].target, "/api/v1/enrollments/" + id + "/manager-nonce");
  ASSERT_TRUE(service.manager_nonce(id));
  // The client keeps the exact text it posted, and the service holds that same nonce.
  EXPECT_EQ(client.state().manager_nonces.at(id), *service.manager_nonce(id));
  // The commitment kept is the one the request carried when the nonce was posted.
  EXPECT_EQ(client.state().manager_commits.at(id), base64url_encode(device.commitment()));
  // Reopening the profile from disk gives the same state, which shows the nonce and commitment
  // were saved and not only held in memory.
  const Client on_disk = *open_account(dir.path(), testing::fast_protector("pw"));
  EXPECT_EQ(on_disk.state(), client.state());

  // Listed again before the reveal: nothing posted, still no code.
  auto second = list();
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)[0].code, std::nullopt);
  // No second post, because the server now reports manager_nonce_set for the request.
  EXPECT_EQ(nonce_posts().size(), 1u);

  // The new device reveals its nonce through the service.
  ASSERT_TRUE(service.reveal_device_nonce(id, base64url_encode(device.nonce)));
  auto third = list();
  ASSERT_TRUE(third);
  ASSERT_TRUE((*third)[0].code);
  // The manager's code matches the one the new device computes from the manager nonce it fetched.
  EXPECT_EQ(*(*third)[0].code, new_device_code(device, id));
  // For a sound row, approval_code returns the row's code unchanged.
  EXPECT_EQ(approval_code((*third)[0]), ClientResult<std::optional<std::string>>((*third)[0].code));
  EXPECT_EQ(nonce_posts().size(), 1u);
}

// A request replaced after the nonce post is flagged, and the other request still gets its code.
TEST_F(PendingEnrollmentsTest, SwappedRequestGetsNoCodeAndTheOthersStayListed) {
  const NewDevice genuine = real_device(testing::device(), 1);
  const NewDevice sound = real_device(testing::device(), 2);
  service.add_enrollment(account.account_id, genuine.request("first"));
  service.add_enrollment(account.account_id, sound.request("second"));
  // The first listing posts nonces for both requests and keeps their commitments.
  ASSERT_TRUE(list());

  // After the manager nonce was posted the server puts other keys, with a commitment of
  // their own that covers them and the nonce it reveals, under the same id.
  NewDevice substitute = real_device(account.devices[0].keys, 3);
  // The substitute uses real keys of the account's first device and a commitment that holds for
  // them, so only the kept commitment can expose the swap.
  ASSERT_TRUE(service.swap_enrollment("first", substitute.request("first")));
  ASSERT_TRUE(service.reveal_device_nonce("first", base64url_encode(substitute.nonce)));
  ASSERT_TRUE(service.reveal_device_nonce("second", base64url_encode(sound.nonce)));

  auto rows = list();
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].request.id, "first");
  // Flagged because the commitment now carried differs from the one kept for "first".
  EXPECT_TRUE((*rows)[0].integrity_failed);
  EXPECT_EQ((*rows)[0].code, std::nullopt);
  // For a flagged row, approval_code returns the integrity error instead of a code.
  EXPECT_EQ(approval_code((*rows)[0]),
            ClientResult<std::optional<std::string>>(std::unexpected(enrollment_integrity_error())));
  // The failure of "first" does not stop "second" from being listed with its code.
  EXPECT_FALSE((*rows)[1].integrity_failed);
  EXPECT_EQ((*rows)[1].code, std::optional(new_device_code(sound, "second")));
}

// Each case spoils one field so that it no longer decodes; the row is flagged and the sound row
// still gets its code.
TEST_F(PendingEnrollmentsTest, UndecodableFieldsAreFlaggedAndTheOthersStayListed) {
  struct Case {
    const char* field;
    std::function<void(EnrollmentRequest&)> spoil;
  };
  // Each spoiled text fails to decode as that field; commit "A" is a single base64url character.
  const Case cases[] = {
      {"sig_pk", [](EnrollmentRequest& r) { r.sig_pk = "a+b/"; }},
      {"kem_pk", [](EnrollmentRequest& r) { r.kem_pk = "!"; }},
      {"extra_keys", [](EnrollmentRequest& r) { r.extra_keys = "AB=="; }},
      {"commit", [](EnrollmentRequest& r) { r.commit = "A"; }},
  };
  // The sound request is added first, so it is row 0 and the spoiled rows follow in case order.
  const NewDevice sound = real_device(testing::device(), 8);
  service.add_enrollment(account.account_id, sound.request("sound"));
  std::vector<NewDevice> spoiled;
  for (const Case& c : cases) {
    spoiled.push_back(real_device(testing::device(), 9));
    // Each spoiled request uses the field's name as its id.
    service.add_enrollment(account.account_id, spoiled.back().request(c.field));
  }
  ASSERT_TRUE(list());  // every request now holds a manager nonce of this device

  // The requests are spoiled only after the nonces were posted; each one also gets its device
  // nonce revealed, so the check reaches the decoding of the fields.
  ASSERT_TRUE(service.reveal_device_nonce("sound", base64url_encode(sound.nonce)));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EnrollmentRequest changed = spoiled[i].request(cases[i].field);
    cases[i].spoil(changed);
    changed.device_nonce = base64url_encode(spoiled[i].nonce);
    ASSERT_TRUE(service.swap_enrollment(cases[i].field, changed));
  }

  auto rows = list();
  ASSERT_TRUE(rows) << rows.error().message();
  // One sound row and one row for each case: 5 in all.
  ASSERT_EQ(rows->size(), 1 + std::size(cases));
  EXPECT_FALSE((*rows)[0].integrity_failed);
  EXPECT_EQ((*rows)[0].code, std::optional(new_device_code(sound, "sound")));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const PendingEnrollment& row = (*rows)[1 + i];
    EXPECT_EQ(row.request.id, cases[i].field);
    EXPECT_TRUE(row.integrity_failed) << cases[i].field;
    EXPECT_EQ(row.code, std::nullopt) << cases[i].field;
    EXPECT_EQ(approval_code(row),
              ClientResult<std::optional<std::string>>(std::unexpected(enrollment_integrity_error())))
        << cases[i].field;
  }
}

// When the nonce was posted by another device of the account, this client keeps nothing and shows
// no code.
TEST_F(PendingEnrollmentsTest, NonceOfAnotherManagerDeviceGivesNoCodeHere) {
  const NewDevice device = real_device(testing::device(), 4);
  service.add_enrollment(account.account_id, device.request("r"));
  // A second device is added and the last log entry is posted, so the server's identity log holds
  // the desktop device.
  add_device(account, "desktop");
  ASSERT_TRUE(client.ensure_session());
  ASSERT_TRUE(client.api().post_json(
      "/identity-log", {{"entries", {base64url_encode(encode_log_entries(account.log)->back())}}}));
  ScratchDir other_dir;
  // Opens the account as that other device, in a folder of its own.
  Client other_manager = open_client(account, other_dir, 1);
  // The other manager lists first and posts its nonce, so the server then reports
  // manager_nonce_set and this client never posts its own.
  ASSERT_TRUE(other_manager.pending_enrollments());
  ASSERT_TRUE(service.reveal_device_nonce("r", base64url_encode(device.nonce)));

  auto rows = list();
  ASSERT_TRUE(rows) << rows.error().message();
  // Without a kept nonce the check returns no code, and the row is not flagged either.
  EXPECT_EQ((*rows)[0].code, std::nullopt);
  EXPECT_FALSE((*rows)[0].integrity_failed);
  EXPECT_EQ(nonce_posts().size(), 1u);  // the other manager's
  // Nothing is kept for a nonce this client did not post.
  EXPECT_TRUE(client.state().manager_nonces.empty());
}

// An id containing a space, "?", "=" and dots must stay one path segment.
TEST_F(PendingEnrollmentsTest, IdGoesIntoThePathAsOneEncodedSegment) {
  const NewDevice device = real_device(testing::device(), 5);
  service.add_enrollment(account.account_id, device.request("req 1?x=.."));
  ASSERT_TRUE(list());
  ASSERT_EQ(nonce_posts().size(), 1u);
  // The space, "?" and "=" are percent-encoded and the dots are kept as they are, so the id cannot
  // break out into a query.
  EXPECT_EQ(nonce_posts()[0].target, "/api/v1/enrollments/req%201%3Fx%3D../manager-nonce");
  EXPECT_TRUE(service.manager_nonce("req 1?x=.."));
}

// Each failure ends the whole listing, and the client state stays as it was before.
TEST_F(PendingEnrollmentsTest, FailuresEndTheListingAndKeepNothing) {
  // No own pin: refused after the login, before the listing is fetched.
  const std::optional<Pin> own_pin = client.state().own_pin;
  client.state().own_pin.reset();
  auto no_pin = list();
  ASSERT_FALSE(no_pin);
  EXPECT_EQ(no_pin.error(), ClientError::invalid_input("identity not loaded"));
  // No recorded request targets the listing endpoint.
  for (auto& r : server.requests()) EXPECT_NE(r.target, "/api/v1/enrollments");

  // A scripted server: the listing fails, then the nonce post fails and nothing is kept.
  client.state().own_pin = own_pin;
  const NewDevice device = real_device(testing::device(), 6);
  TestServer stub;
  // Captured by reference: the first listing fails with 503, and once the flag is cleared the
  // listing returns one row.
  bool listing_fails = true;
  EnrollmentRequest fresh = device.request("fresh");
  stub.route("GET", "/api/v1/enrollments", [&](const auto&, auto& res) {
    if (listing_fails) return reply_error(res, 503, "busy");
    nlohmann::json row = {{"id", fresh.id}, {"device_id", fresh.device_id}, {"device_name", "n"},
                          {"kind", "desktop"}, {"suite", 1}, {"sig_pk", fresh.sig_pk},
                          {"kem_pk", fresh.kem_pk}, {"commit", fresh.commit},
                          {"manager_nonce_set", false}, {"created_at", 1}};
    reply_json(res, 200, nlohmann::json::array({row}));
  });
  // Every nonce post to the stub fails with 500.
  stub.route("POST", R"(/api/v1/enrollments/([^/]+)/manager-nonce)",
             [](const auto&, auto& res) { reply_error(res, 500, "no"); });
  ASSERT_TRUE(stub.start());
  // The client's API is pointed at the stub, with a token set by hand.
  client.api() = *ApiClient::create(stub.origin(), testing::test_transport());
  client.api().set_token("t");
  // Snapshot used to show that neither failure changes or adds any state.
  const State before = client.state();
  auto listing = list();
  ASSERT_FALSE(listing);
  EXPECT_EQ(listing.error().message(), "server error 503: busy");
  listing_fails = false;
  auto post = list();
  ASSERT_FALSE(post);
  EXPECT_EQ(post.error().message(), "server error 500: no");
  // The nonce and the commitment are stored only after a successful post, so the 500 leaves the
  // state equal to the snapshot.
  EXPECT_EQ(client.state(), before);
}

}  // namespace
}  // namespace vova::client
