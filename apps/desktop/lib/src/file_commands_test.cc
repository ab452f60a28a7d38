/*
 * Tests the encrypt_file and decrypt_file commands through the desktop command table against a
 * test service. Each test gets fresh accounts for Alice and Bob, each with a client in its own
 * scratch folder and each listed as the other's contact, plus a 20-byte report file in a third
 * folder. One client seals a package and another opens it, and the test checks the reply fields,
 * the bytes written and the exact error text of each refusal. Refused calls are also checked for
 * what they leave on disk: an existing output file, an output never created, or an unchanged
 * keystore.
 */
#include <gtest/gtest.h>

#include "api/service_test_support.h"
#include "vault/test_files.h"
#include "vova/client/identity/log_entry.h"
#include "vova/client/vault/decrypt_to_file.h"
#include "vova/desktop/desktop_commands.h"

namespace vova::desktop {
namespace {

namespace fs = std::filesystem;
using client::testing::read_file_text;
using client::testing::write_file;

// The user-facing text decrypt_file returns when the package's signature is not from a device in
// the opener's accepted signer directory.
constexpr const char* kUntrustedSigner = "The sender's signature could not be verified. The item was not opened.";

// Alice and Bob, each with one device and the other as a verified contact.
class FileCommandsTest : public client::testing::ServiceTest {
 protected:
  // Members are built in declaration order, not in the order written here, so alice_ and bob_ are
  // registered before the clients that open them; reordering the fields would open a client for an
  // account not yet registered.
  FileCommandsTest()
      : alice_(register_account("alice")),
        bob_(register_account("bob")),
        alice_client_(open_client(alice_, alice_dir_)),
        bob_client_(open_client(bob_, bob_dir_)) {
    client::testing::add_contact(alice_client_, bob_);
    client::testing::add_contact(bob_client_, alice_);
    // The content is exactly 20 bytes, which is the plaintext_len and size the first test expects.
    write_file(file("report.pdf"), "the quarterly report");
  }

  fs::path file(const std::string& name) const { return files_.path() / name; }

  // Calls a command the way the desktop app does, by the name the add_*_commands functions
  // register.
  CommandResult run(client::Client& client, const std::string& cmd, const Json& args) {
    return commands_.account_commands.at(cmd)(client, args);
  }

  // The account's log as a new identity key signs it, with no rotation from the old key.
  void serve_new_identity_key(client::testing::ServerAccount& account) {
    account.aik = *HybridSigningKey::generate(1);
    account.log = *client::new_identity_log(account.aik, account.account_id, client::unix_now());
    add_device(account);
    // ASSERT_TRUE inside a helper only returns from the helper, so a failed replace does not stop
    // the calling test by itself.
    ASSERT_TRUE(service.replace_identity_log(account.account_id, *client::encode_log_entries(account.log)));
  }

  client::testing::ScratchDir alice_dir_, bob_dir_, files_;
  client::testing::ServerAccount alice_, bob_;
  client::Client alice_client_, bob_client_;
  CommandSet commands_ = desktop_commands();
};

// Alice seals for Bob and herself; both can open it, and each reply names the signer from the
// opener's point of view.
TEST_F(FileCommandsTest, APackageForAContactOpensThereWithTheSenderNamed) {
  auto sealed = run(alice_client_, "encrypt_file",
                    {{"input", file("report.pdf").string()},
                     {"output", file("report.vozero").string()},
                     {"for", {bob_.account_id, alice_.account_id}}});
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_EQ(sealed->at("plaintext_len"), 20);
  // ciphertext_len is reported as the full size of the written package file.
  EXPECT_EQ(sealed->at("ciphertext_len"), fs::file_size(file("report.vozero")));

  auto opened = run(bob_client_, "decrypt_file",
                    {{"input", file("report.vozero").string()}, {"output", file("bob.pdf").string()}});
  ASSERT_TRUE(opened) << opened.error();
  // The filename comes from the package metadata, so it is the sealed input's name, report.pdf,
  // not the .vozero or output name.
  EXPECT_EQ(*opened, Json({{"filename", "report.pdf"}, {"signed_by", "alice"}, {"size", 20}}));
  EXPECT_EQ(read_file_text(file("bob.pdf")), "the quarterly report");

  auto own = run(alice_client_, "decrypt_file",
                 {{"input", file("report.vozero").string()}, {"output", file("alice.pdf").string()}});
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ(own->at("signed_by"), "you");

  // Once Alice's identity key changed, Bob no longer accepts her signature.
  serve_new_identity_key(alice_);
  // A known output is written first so the refusal can be shown to leave an existing file
  // untouched.
  write_file(file("bob.pdf"), "kept");
  auto refused = run(bob_client_, "decrypt_file",
                     {{"input", file("report.vozero").string()}, {"output", file("bob.pdf").string()}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kUntrustedSigner);
  EXPECT_EQ(read_file_text(file("bob.pdf")), "kept");
}

TEST_F(FileCommandsTest, APackageForOthersIsNotOpenedHere) {
  // Without contacts, and with the own account listed, the package names Alice's one device.
  for (const Json& accounts : {Json::array(), Json::array({alice_.account_id})}) {
    ASSERT_TRUE(run(alice_client_, "encrypt_file",
                    {{"input", file("report.pdf").string()},
                     {"output", file("own.vozero").string()},
                     {"for", accounts}}));
    EXPECT_EQ(client::envelope_recipients(alice_client_, file("own.vozero"))->size(), 1u);
  }
  auto refused = run(bob_client_, "decrypt_file",
                     {{"input", file("own.vozero").string()}, {"output", file("x").string()}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "This item wasn't encrypted for this device.");
  // The recipient check fails before anything is written, so no output file appears.
  EXPECT_FALSE(fs::exists(file("x")));
}

// Each case must fail with its exact text, and none may change the keystore file inside Alice's
// account folder.
TEST_F(FileCommandsTest, PathsInTheAccountFolderAndMissingArgumentsAreRefused) {
  const std::string inside = (alice_dir_.path() / "keystore.json").string();
  const std::string keystore_before = read_file_text(inside);
  // Sealed with no "for" field, which is accepted, so the decrypt case below has a real package as
  // its input.
  ASSERT_TRUE(run(alice_client_, "encrypt_file",
                  {{"input", file("report.pdf").string()}, {"output", file("p.vozero").string()}}));
  struct Case {
    const char* cmd;
    Json args;
    std::string error;
  };
  const Case cases[] = {
      {"encrypt_file", {{"output", "x"}}, "missing field input"},
      {"encrypt_file", {{"input", "x"}}, "missing field output"},
      {"decrypt_file", Json::array(), "missing field input"},
      {"encrypt_file", {{"input", inside}, {"output", file("k").string()}},
       "invalid input: this file was shared with saving disabled"},
      {"encrypt_file", {{"input", file("report.pdf").string()}, {"output", inside}},
       "invalid input: cannot write into the account folder"},
      {"decrypt_file", {{"input", file("p.vozero").string()}, {"output", inside}},
       "invalid input: cannot write into the account folder"},
  };
  for (const Case& c : cases) {
    auto reply = run(alice_client_, c.cmd, c.args);
    ASSERT_FALSE(reply) << c.args.dump();
    EXPECT_EQ(reply.error(), c.error) << c.args.dump();
  }
  // None of the refused calls may have written to the keystore, including the one that named it as
  // output.
  EXPECT_EQ(read_file_text(inside), keystore_before);
}

}  // namespace
}  // namespace vova::desktop
