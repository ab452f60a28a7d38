/*
 * Exercises the sealed state file. It covers store_state and load_state round trips and shows that
 * the piece-by-piece writer yields exactly write_state_document's text. It checks which foreign,
 * cut or malformed files are refused and with which error kind, and how account paths and the
 * profile folder are found. A last group shows that open_account refuses a non-regular or
 * oversized key store or state file and leaves the file unchanged.
 */
#include "vova/client/keystore/state_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "keystore/test_support.h"
#include "vova/client/keystore/client.h"
#include "vova/client/common/read_file.h"
#include "vova/crypto/aead.h"
#include "vova/crypto/hash.h"

namespace vova::client {
namespace {

using testing::fast_protector;
using testing::sample_secrets;
using testing::ScratchDir;

// Every field set here must survive a save and load unchanged; the security event adds a list
// entry to the document.
State state_to_save() {
  State state;
  state.server = "https://vozero.example";
  state.account_id = "6f1c1e0e-3c51-4c6c-9d1e-1f0e5d3a2b11";
  state.username = "ana";
  state.spk_created_by_suite = {{3, 30}, {2, 20}};
  state.protected_views = {{"/tmp/view", 99}};
  push_security_event(state, "message_rejected", "detail", 5);
  return state;
}

class StateFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The key store file is made in the scratch folder, which is why account_exists is true in
    // OpenAccount.
    auto made = create_keystore(paths_.keystore, fast_protector("pw"), sample_secrets());
    ASSERT_TRUE(made);
    keystore_ = std::move(*made);
  }

  // Seals any text with the same label and associated data as state_file.cc, so tests can load
  // documents the writer would never produce.
  void write_sealed(std::string_view json) {
    auto key = derive_key(keystore_.dmk.span(), "vova/v1/state-key", {});
    auto sealed = aead_seal(key->span(), as_bytes("vova/v1/state"), as_bytes(json));
    std::ofstream(paths_.state, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(sealed->data()), static_cast<std::streamsize>(sealed->size()));
  }

  ScratchDir dir_;
  // dir_ is declared first, so it is built before paths_ reads its path.
  AccountFilePaths paths_ = account_file_paths(dir_.path());
  UnlockedKeystore keystore_;
};

TEST_F(StateFileTest, RoundTripSealsTheCompactDocument) {
  const State state = state_to_save();
  ASSERT_TRUE(store_state(paths_.state, state, keystore_));
  const std::string first = *read_whole_file(paths_.state, kMaxStateFileSize);
  // The file is the compact JSON plus 28 bytes of nonce and tag, so no other framing is added.
  EXPECT_EQ(first.size(), write_state_document(state).size() + 28);
  EXPECT_EQ(load_state(paths_.state, keystore_), state);
  // A fresh nonce for every save.
  ASSERT_TRUE(store_state(paths_.state, state, keystore_));
  const std::string second = *read_whole_file(paths_.state, kMaxStateFileSize);
  EXPECT_EQ(second.size(), first.size());
  // Same length but different bytes: only the nonce and the ciphertext under it change.
  EXPECT_NE(second, first);
}

// A history long enough to be written in many pieces, one text longer than a piece among
// them: the file opens to exactly the text the whole-document writer gives, and loads.
TEST_F(StateFileTest, ALongHistoryIsTheSameDocumentPieceByPiece) {
  State state = state_to_save();
  Conversation& conversation = state.conversations["c"];
  conversation.id = "c";
  // 3000 messages push the document past 1,000,000 bytes. Message 1500's 600,000-character text is
  // longer than one 256 KiB piece, and the quote in every other text must be escaped across piece
  // boundaries.
  for (int i = 0; i < 3000; ++i) {
    StoredMessage message;
    message.body.id = "m" + std::to_string(i);
    message.body.conv = "c";
    message.body.text = secret_text(i == 1500 ? std::string(600'000, 'l') : "text \"" + std::to_string(i));
    message.at = i;
    conversation.messages.push_back(std::move(message));
  }
  ASSERT_TRUE(store_state(paths_.state, state, keystore_));

  const std::string file = *read_whole_file(paths_.state, kMaxStateFileSize);
  auto key = derive_key(keystore_.dmk.span(), "vova/v1/state-key", {});
  auto opened = aead_open(key->span(), as_bytes("vova/v1/state"), as_bytes(file));
  ASSERT_TRUE(opened);
  const SecretText whole = write_state_document(state);
  ASSERT_GT(whole.size(), 1'000'000u);
  // The opened plaintext must match byte for byte, so streaming changes neither the escaping nor
  // the order of fields.
  EXPECT_TRUE(std::ranges::equal(*opened, as_bytes(whole)));
  EXPECT_EQ(load_state(paths_.state, keystore_), state);
}

TEST_F(StateFileTest, RefusalsOfTheStateFile) {
  ASSERT_TRUE(store_state(paths_.state, state_to_save(), keystore_));
  const std::string good = *read_whole_file(paths_.state, kMaxStateFileSize);

  auto other = create_keystore(dir_.path() / "other.json", fast_protector("pw"), sample_secrets());
  // Another key store has another dmk, so the derived state key differs, the open fails, and the
  // error is locked, not a parse error.
  EXPECT_EQ(load_state(paths_.state, *other).error(), ClientError::locked());

  // Dropping one byte breaks the tag check; it reads as locked.
  std::ofstream(paths_.state, std::ios::binary | std::ios::trunc) << good.substr(0, good.size() - 1);
  EXPECT_EQ(load_state(paths_.state, keystore_).error(), ClientError::locked());
  // 27 bytes are shorter than the 28 of nonce and tag; this must also answer locked.
  std::ofstream(paths_.state, std::ios::binary | std::ios::trunc) << good.substr(0, 27);
  EXPECT_EQ(load_state(paths_.state, keystore_).error(), ClientError::locked());

  // An authentic file with a field of the wrong type passes the open and fails in parsing, under
  // the "state: " prefix load_state adds.
  write_sealed("{\"server\": 5}");
  auto unreadable = load_state(paths_.state, keystore_);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind(), ClientErrorKind::InvalidInput);
  EXPECT_TRUE(unreadable.error().message().starts_with("invalid input: state: invalid type: integer `5`"))
      << unreadable.error().message();
  write_sealed("not json");
  EXPECT_TRUE(load_state(paths_.state, keystore_).error().message().starts_with("invalid input: state: "));

  std::filesystem::remove(paths_.state);
  // A missing file fails in read_whole_file, before any key is derived.
  EXPECT_EQ(load_state(paths_.state, keystore_).error().kind(), ClientErrorKind::Io);
}

TEST_F(StateFileTest, EmptyObjectAndUnknownKeys) {
  // An empty object reads as a default State, and unknown keys are ignored.
  write_sealed("{}");
  EXPECT_EQ(load_state(paths_.state, keystore_), State{});
  write_sealed(R"({"username":"ana","unknown":[1,2]})");
  auto state = load_state(paths_.state, keystore_);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->username, "ana");
}

TEST_F(StateFileTest, OpenAccount) {
  EXPECT_TRUE(account_exists(dir_.path()));
  // A key store without state.bin: the account exists, but does not open.
  auto missing = open_account(dir_.path(), fast_protector("pw"));
  ASSERT_FALSE(missing);
  // A key store alone is not enough: open_account also needs state.bin and reports its absence as
  // Io.
  EXPECT_EQ(missing.error().kind(), ClientErrorKind::Io);

  ASSERT_TRUE(store_state(paths_.state, state_to_save(), keystore_));
  // A wrong passphrase answers locked, the same as a foreign key store.
  EXPECT_EQ(open_account(dir_.path(), fast_protector("wrong")).error(), ClientError::locked());
  auto client = open_account(dir_.path(), fast_protector("pw"));
  ASSERT_TRUE(client) << client.error().message();
  EXPECT_EQ(client->state(), state_to_save());
  EXPECT_EQ(client->secrets(), sample_secrets());
  EXPECT_EQ(client->accepted_suites(), supported_suites());
  EXPECT_EQ(client->account_dir(), dir_.path());
  // The API base URL comes from the saved state's server field, and no token is set on open.
  EXPECT_EQ(client->api().transport().base(), "https://vozero.example");
  EXPECT_FALSE(client->api().transport().has_token());

  client->state().username = "bea";
  // save_state must reach the file; it is read back through the fixture's own keystore.
  ASSERT_TRUE(save_state(*client));
  EXPECT_EQ(load_state(paths_.state, keystore_)->username, "bea");
}

TEST(AccountFolder, PathsAndProfileFolder) {
  const AccountFilePaths paths = account_file_paths("/p");
  EXPECT_EQ(paths.keystore, "/p/keystore.json");
  EXPECT_EQ(paths.state, "/p/state.bin");
  ScratchDir dir;
  // An empty scratch folder has no keystore.json, so no account.
  EXPECT_FALSE(account_exists(dir.path()));

  // An absolute XDG_DATA_HOME wins; a null or relative one falls back to HOME/.local/share; with
  // neither set there is no profile folder.
  EXPECT_EQ(profile_dir_from("/data", "/home/u"), "/data/com.vozero.desktop/profile");
  EXPECT_EQ(profile_dir_from(nullptr, "/home/u"), "/home/u/.local/share/com.vozero.desktop/profile");
  EXPECT_EQ(profile_dir_from("relative", "/home/u"), "/home/u/.local/share/com.vozero.desktop/profile");
  EXPECT_EQ(profile_dir_from(nullptr, nullptr).error(), ClientError::invalid_input("profile folder"));
}

}  // namespace
}  // namespace vova::client

namespace vova::client {
namespace {

// A profile whose key store or state file is not a regular file of sane size: opening
// answers at once with a clear error, never waits on a pipe nor reads without end, and
// leaves the damaged file as it was.
TEST(DamagedProfile, OddFilesAreRefusedUntouched) {
  enum class Damage { kFifo, kDevZero, kSparse2GiB };
  struct Case {
    const char* name;
    bool keystore;  // else state.bin
    Damage damage;
    std::string error;
  };
  // A 2 GiB file exceeds both size limits named in the messages.
  const Case cases[] = {
      {"keystore fifo", true, Damage::kFifo, "i/o: keystore.json: not a regular file"},
      {"keystore /dev/zero", true, Damage::kDevZero, "i/o: keystore.json: not a regular file"},
      {"keystore 2 GiB", true, Damage::kSparse2GiB, "i/o: keystore.json: larger than 4194304 bytes"},
      {"state fifo", false, Damage::kFifo, "i/o: state.bin: not a regular file"},
      {"state /dev/zero", false, Damage::kDevZero, "i/o: state.bin: not a regular file"},
      {"state 2 GiB", false, Damage::kSparse2GiB, "i/o: state.bin: larger than 1073741824 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    (void)testing::make_client(dir.path(), sample_secrets());
    const AccountFilePaths paths = account_file_paths(dir.path());
    const std::filesystem::path& target = c.keystore ? paths.keystore : paths.state;
    // The good file is removed so that mkfifo and create_symlink can make their own node at the
    // path.
    std::filesystem::remove(target);
    switch (c.damage) {
      case Damage::kFifo:
        ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
        break;
      case Damage::kDevZero:
        // The link points to a device that reads zeros without end; it must be refused as not a
        // regular file, not read.
        std::filesystem::create_symlink("/dev/zero", target);
        break;
      case Damage::kSparse2GiB:
        std::ofstream(target).close();
        // Extending with resize_file writes no data, so making a 2 GiB file stays quick.
        std::filesystem::resize_file(target, uint64_t{2} << 30);
        break;
    }
    // symlink_status looks at the link itself, not at /dev/zero, so replacing the link would show.
    const auto before = std::filesystem::symlink_status(target).type();
    auto opened = open_account(dir.path(), fast_protector("pw"));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), c.error);
    EXPECT_EQ(std::filesystem::symlink_status(target).type(), before);
    if (c.damage == Damage::kSparse2GiB) {
      // The oversized file is neither truncated nor rewritten.
      EXPECT_EQ(std::filesystem::file_size(target), uint64_t{2} << 30);
    }
  }
}

}  // namespace
}  // namespace vova::client
