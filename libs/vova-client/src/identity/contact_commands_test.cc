/*
 * Tests the contact commands against a test service. Alice and Bob each register, each gets a
 * client in its own scratch directory, and Alice holds Bob as an unverified contact. Parameterised
 * suites retype the safety number in several layouts, feed codes that must not match, and rename
 * Bob with trimmed, empty and overlong names. Most tests end by reopening Alice's saved state from
 * disk and comparing it with the state in memory, to show each command saved what it changed.
 */
#include <gtest/gtest.h>

#include <functional>

#include "api/service_test_support.h"
#include "vova/client/state/security_event.h"
#include "vova/client/identity/verify_link.h"
#include "vova/crypto/safety_number.h"

namespace vova::client {
namespace {

using testing::ScratchDir;

// Alice's client with Bob as an unverified contact, and Bob's client.
class ContactCommandsTest : public testing::ServiceTest {
 protected:
  // Members are initialised in declaration order, not list order. dir and bob_dir are declared
  // first, so they exist before open_client uses them, and alice and bob exist before the clients.
  ContactCommandsTest()
      : alice(register_account("alice")),
        bob(register_account("bob")),
        client(open_client(alice, dir)),
        bob_client(open_client(bob, bob_dir)) {
    // The contact starts unverified so that a match has something to change.
    testing::add_contact(client, bob, /*verified=*/false);
  }

 public:  // the case tables below read the fixture

  // at throws if Bob is missing, instead of adding an empty contact as operator[] would.
  Contact& bob_contact() { return client.state().contacts.at(bob.account_id); }

  State saved_state() {
    // Opens Alice's directory again with the same password, to read back what reached disk.
    auto reopened = open_account(dir.path(), testing::fast_protector("pw"));
    EXPECT_TRUE(reopened);
    return reopened->state();
  }

  // Bob's verify link, the second half of what own_verification returns.
  std::string bob_link() { return bob_client.own_verification()->second; }

  ScratchDir dir;
  ScratchDir bob_dir;
  testing::ServerAccount alice;
  testing::ServerAccount bob;
  Client client;
  Client bob_client;
};

TEST_F(ContactCommandsTest, BothSidesShowTheSameSafetyNumber) {
  // Bob needs Alice as a contact before his client can give a safety number for her.
  testing::add_contact(bob_client, alice);
  auto ours = client.contact_safety_number(bob.account_id);
  ASSERT_TRUE(ours) << ours.error().message();
  EXPECT_EQ(*ours, compute_safety_number(alice.aik.verifying_key().fingerprint(),
                                         bob.aik.verifying_key().fingerprint()));
  // The same number from both sides shows the result does not depend on whose client computes it.
  EXPECT_EQ(bob_client.contact_safety_number(alice.account_id), ours);
}

// One way of retyping the displayed number. name is what gtest prints and uses in the test name.
struct Layout {
  const char* name;
  std::function<std::string(const std::string&)> retype;
  friend void PrintTo(const Layout& c, std::ostream* os) { *os << c.name; }
};

// Replaces every space with the given text, so "12345 67890" with "-" becomes "12345-67890".
std::string replace_blanks(const std::string& number, std::string_view with) {
  std::string out;
  for (char c : number) {
    if (c == ' ') {
      out += with;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

class TypedSafetyNumberTest : public ContactCommandsTest,
                              public ::testing::WithParamInterface<Layout> {};

TEST_P(TypedSafetyNumberTest, MatchesAndVerifiesTheContact) {
  const std::string typed = GetParam().retype(*client.contact_safety_number(bob.account_id));
  auto matched = client.verify_contact(bob.account_id, typed);
  ASSERT_TRUE(matched) << matched.error().message();
  EXPECT_TRUE(*matched);
  EXPECT_EQ(bob_contact().state, TrustState::kVerified);
  EXPECT_TRUE(bob_contact().pin->verified);
  // A successful match records no security event.
  EXPECT_TRUE(client.state().security_events.empty());
  EXPECT_EQ(saved_state(), client.state());
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, TypedSafetyNumberTest,
    ::testing::Values(Layout{"AsShown", [](const std::string& n) { return n; }},
                      Layout{"Dashes", [](const std::string& n) { return replace_blanks(n, "-"); }},
                      Layout{"NoBlanks", [](const std::string& n) { return replace_blanks(n, ""); }},
                      Layout{"LineBreaks",
                             [](const std::string& n) { return replace_blanks(n, "\r\n"); }}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(ContactCommandsTest, VerifyLinkOfTheContactMatchesAndReplacesAPlaceholderName) {
  // A placeholder of the form unknown- plus the first eight characters of the id; the username
  // carried in the link must replace it.
  bob_contact().username = "unknown-" + bob.account_id.substr(0, 8);
  auto matched = client.verify_contact(bob.account_id, bob_link());
  ASSERT_TRUE(matched) << matched.error().message();
  EXPECT_TRUE(*matched);
  EXPECT_EQ(bob_contact().username, "bob");
  EXPECT_EQ(bob_contact().state, TrustState::kVerified);
  EXPECT_EQ(saved_state(), client.state());
}

// A code that must not match. It is built from the fixture, because some codes come from Alice's
// or Bob's link.
struct Mismatch {
  const char* name;
  std::function<std::string(ContactCommandsTest&)> code;
  friend void PrintTo(const Mismatch& c, std::ostream* os) { *os << c.name; }
};

class MismatchTest : public ContactCommandsTest, public ::testing::WithParamInterface<Mismatch> {};

TEST_P(MismatchTest, RecordsAMismatchAndLeavesTheContact) {
  const Contact before = bob_contact();
  auto matched = client.verify_contact(bob.account_id, GetParam().code(*this));
  ASSERT_TRUE(matched) << matched.error().message();
  EXPECT_FALSE(*matched);
  // A mismatch leaves the contact exactly as it was.
  EXPECT_EQ(bob_contact(), before);
  ASSERT_EQ(client.state().security_events.size(), 1u);
  EXPECT_EQ(client.state().security_events[0].kind, security_event::kVerificationMismatch);
  // The detail names the contact by username, not by account id.
  EXPECT_EQ(client.state().security_events[0].detail, "Verification code for bob did not match.");
  EXPECT_EQ(saved_state(), client.state());
}

INSTANTIATE_TEST_SUITE_P(
    Codes, MismatchTest,
    ::testing::Values(
        Mismatch{"Empty", [](ContactCommandsTest&) { return std::string(); }},
        Mismatch{"OwnLink", [](ContactCommandsTest& fixture) { return fixture.client.own_verification()->second; }},
        // Bob's fingerprint filed under another account id.
        Mismatch{"LinkOfAnotherAccount",
                 [](ContactCommandsTest& fixture) {
                   std::string link = fixture.bob_link();
                   return link.replace(link.find(fixture.bob.account_id), fixture.bob.account_id.size(),
                                       fixture.alice.account_id);
                 }},
        // Not a link (version 2): compared by its digits, which are no safety number.
        Mismatch{"LinkOfAnotherVersion",
                 [](ContactCommandsTest& fixture) {
                   std::string link = fixture.bob_link();
                   return link.replace(link.find("v=1"), 3, "v=2");
                 }}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(ContactCommandsTest, MatchingCodeDoesNotLiftABlockedContact) {
  // Saved first so that disk matches before; a match must then change neither memory nor disk.
  bob_contact().state = TrustState::kCredentialChanged;
  ASSERT_TRUE(save_state(client));
  const State before = client.state();
  auto matched = client.verify_contact(bob.account_id, *client.contact_safety_number(bob.account_id));
  ASSERT_TRUE(matched);
  EXPECT_TRUE(*matched);
  EXPECT_EQ(client.state(), before);
  EXPECT_EQ(saved_state(), before);
}

TEST_F(ContactCommandsTest, RefusalsNameWhatIsMissing) {
  // A fresh random id belongs to no contact.
  const std::string stranger = *new_random_uuid();
  EXPECT_EQ(client.verify_contact(stranger, "1").error(), ClientError::not_found(stranger));
  EXPECT_EQ(client.contact_safety_number(stranger).error(), ClientError::not_found(stranger));
  EXPECT_EQ(client.rename_contact(stranger, "x").error(), ClientError::not_found(stranger));

  // Without a pin, both verifying and the safety number are refused, and a refusal records no
  // mismatch event.
  bob_contact().pin.reset();
  EXPECT_EQ(client.verify_contact(bob.account_id, bob_link()).error(),
            ClientError::invalid_input("no pin"));
  EXPECT_EQ(client.contact_safety_number(bob.account_id).error(),
            ClientError::invalid_input("no pin"));
  EXPECT_TRUE(client.state().security_events.empty());

  // With own_pin gone, own_verification is refused.
  client.state().own_pin.reset();
  EXPECT_EQ(client.own_verification().error(), ClientError::invalid_input("identity not loaded"));
}

TEST_F(ContactCommandsTest, ShortFingerprintsNameTheAccountKeyAndTheDeviceKey) {
  auto own = client.own_verification();
  ASSERT_TRUE(own) << own.error().message();
  EXPECT_EQ(own->first, short_fingerprint(alice.aik.verifying_key().fingerprint()));
  EXPECT_EQ(own->second, build_verify_link(alice.account_id, alice.aik.verifying_key().fingerprint(),
                                           "alice"));
  auto device = client.own_device_short_fingerprint();
  ASSERT_TRUE(device) << device.error().message();
  EXPECT_EQ(*device, short_fingerprint(alice.devices[0].keys.signing.verifying_key().fingerprint()));
  EXPECT_EQ(device->size(), 39u);
  // The device key and the account key differ, so their fingerprints must differ too.
  EXPECT_NE(*device, own->first);
}

TEST_F(ContactCommandsTest, DeviceFingerprintOfAnUnreadableSeedIsLocked) {
  // A seed that is not base64 cannot become a key; the command reports Locked, not a parse error.
  client.secrets().device_sig = secret_text("not base64!");
  EXPECT_EQ(client.own_device_short_fingerprint().error(), ClientError::locked());
}

// given is the text the user types; stored is the display name expected afterwards, or none when
// nothing is left.
struct Rename {
  const char* name;
  std::string given;
  std::optional<std::string> stored;
  friend void PrintTo(const Rename& c, std::ostream* os) { *os << c.name; }
};

class RenameTest : public ContactCommandsTest, public ::testing::WithParamInterface<Rename> {};

TEST_P(RenameTest, StoresTheNickname) {
  // Starts from a name so that clearing it to none can be seen.
  bob_contact().display_name = "old";
  ASSERT_TRUE(client.rename_contact(bob.account_id, GetParam().given));
  EXPECT_EQ(bob_contact().display_name, GetParam().stored);
  EXPECT_EQ(saved_state(), client.state());
}

// Joins piece the given number of times, so repeated("ab", 3) is "ababab".
std::string repeated(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Seventy two-byte characters are cut to sixty-four, which is 128 bytes: the limit counts
// characters, not bytes.
INSTANTIATE_TEST_SUITE_P(
    Names, RenameTest,
    ::testing::Values(Rename{"Trimmed", " \tBobby \n", "Bobby"}, Rename{"Empty", "", std::nullopt},
                      Rename{"Blanks", "   ", std::nullopt},
                      Rename{"CutAtSixtyFourCharacters", repeated("\xc3\xa9", 70),
                             repeated("\xc3\xa9", 64)}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace vova::client
