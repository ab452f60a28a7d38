/*
 * Tests the local vault from the outside: files are added with vault_add, read back with
 * vault_export, changed with vault_update, found with vault_list, removed with vault_delete or
 * remove_unlisted_vault_files, and weighed with vault_usage. Each test starts from VaultTest's
 * scratch folder, which holds the account folder "profile" with files made beside it by outside().
 * Checks go to the disk itself: permission bits, the sealed file's first bytes, and hard links
 * that show what a delete left in the blocks. Reopening the account with the same password shows
 * which changes were saved.
 */
#include "vova/client/vault/local_vault.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "vault/test_files.h"
#include "vova/client/keystore/device_keys.h"
#include "vova/client/common/uuid.h"
#include "vova/client/keystore/own_keys.h"
#include "vova/client/vault/account_files.h"

namespace vova::client {
namespace {

namespace fs = std::filesystem;
using testing::mode_of;
using testing::names_in;
using testing::read_file_text;
using testing::write_file;

constexpr uint64_t kMiB = 1048576;

// A file of `size` bytes that differ from chunk to chunk, written in 1 MiB pieces.
void write_pattern(const fs::path& path, uint64_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string block(kMiB, '\0');
  for (uint64_t done = 0; done < size;) {
    // Each byte's value comes from its offset in the whole file, not its offset in the block, so
    // two blocks never repeat: at offset 7 the value is 7 * 31 / 7 = 31, and at offset 14 it is
    // 62.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((done + i) * 31 / 7);
    // The last piece is short: for kMiB + 1 bytes the second round writes just 1 byte.
    const uint64_t n = std::min<uint64_t>(kMiB, size - done);
    out.write(block.data(), static_cast<std::streamsize>(n));
    done += n;
  }
}

bool same_bytes(const fs::path& a, const fs::path& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  std::string p(kMiB, '\0'), q(kMiB, '\0');
  while (true) {
    x.read(p.data(), static_cast<std::streamsize>(p.size()));
    y.read(q.data(), static_cast<std::streamsize>(q.size()));
    // A count that differs means one file ended first, so the lengths differ.
    if (x.gcount() != y.gcount()) return false;
    // Both reads came back empty together, so every earlier piece matched.
    if (x.gcount() == 0) return true;
    // Only the bytes just read are compared, since the end of a buffer can still hold an earlier,
    // longer read.
    if (p.compare(0, static_cast<size_t>(x.gcount()), q, 0, static_cast<size_t>(y.gcount())) != 0) {
      return false;
    }
  }
}

class LocalVaultTest : public testing::VaultTest {
 protected:
  VaultItem add(const std::string& name, const std::string& contents, std::string_view folder = "",
                std::vector<std::string> tags = {}) {
    write_file(outside(name), contents);
    auto item = vault_add(client_, outside(name), folder, std::move(tags));
    // The text after << is built only when the check fails, so error() is read only for a failed
    // add; the test goes on with an empty item.
    EXPECT_TRUE(item) << item.error().message();
    return item.value_or(VaultItem{});
  }
};

TEST_F(LocalVaultTest, AddThenExportGivesBackTheSameBytesAtChunkEdges) {
  // Sizes of zero and just below, at and just above 1 MiB, plus one large file. Each round deletes
  // its item at the end, so every round starts from an empty vault.
  for (uint64_t size : {uint64_t{0}, kMiB - 1, kMiB, kMiB + 1, 100 * kMiB}) {
    SCOPED_TRACE(size);
    const fs::path source = outside("source.bin");
    const fs::path exported = outside("exported") / "copy.bin";
    fs::create_directories(exported.parent_path());  // the folder the user chose
    write_pattern(source, size);
    auto item = vault_add(client_, source, "", {});
    ASSERT_TRUE(item) << item.error().message();
    EXPECT_EQ(item->size, size);
    auto bytes = vault_export(client_, item->id, exported);
    ASSERT_TRUE(bytes) << bytes.error().message();
    EXPECT_EQ(*bytes, size);
    EXPECT_TRUE(same_bytes(source, exported));
    ASSERT_TRUE(vault_delete(client_, item->id));
  }
}

TEST_F(LocalVaultTest, AddedItemIsRecordedSealedAndSaved) {
  // The folder comes in with doubled and trailing slashes and the name with an upper-case
  // extension.
  const VaultItem item = add("Report.PDF", "quarterly numbers", "//work/2026/", {"Tax", "pdf"});
  EXPECT_TRUE(is_canonical_uuid(item.id));
  EXPECT_EQ(item.name, "Report.PDF");
  // The leading and trailing slashes are dropped.
  EXPECT_EQ(item.folder, "work/2026");
  EXPECT_EQ(item.tags, (std::vector<std::string>{"Tax", "pdf"}));
  EXPECT_FALSE(item.favorite);
  // The size is the plain length of "quarterly numbers", 17 bytes, not the length of the sealed
  // file.
  EXPECT_EQ(item.size, 17u);
  // The MIME type is found from ".PDF" despite the upper case.
  EXPECT_EQ(item.mime, "application/pdf");
  EXPECT_EQ(item.file, item.id + ".vozero");
  EXPECT_GT(item.added, 1700000000);
  EXPECT_EQ(item.accessed, item.added);
  // Only the sealed file lands in the vault folder, under the item's id with the .vozero suffix.
  EXPECT_EQ(names_in(vault_dir(client_)), std::vector<std::string>{item.file});
  EXPECT_EQ(read_file_text(vault_dir(client_) / item.file).substr(0, 4), "VOVA");

  // A fresh open reads the saved state from disk, so the add must already have been saved.
  auto reopened = open_account(profile(), testing::fast_protector("pw"));
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->state().vault.at(item.id), item);

  // A folder of slashes alone comes out empty.
  EXPECT_EQ(add("x", "", "///").folder, "");
  EXPECT_EQ(add("y", "", "a/b").folder, "a/b");
}

TEST_F(LocalVaultTest, FilesAndFoldersAreCreatedPrivate) {
  const VaultItem item = add("a.txt", "secret");
  ASSERT_TRUE(vault_export(client_, item.id, outside("a-copy.txt")));
  // temp_path and make_private_dir are called here only so that the folders they make exist for
  // the mode checks.
  ASSERT_TRUE(temp_path(client_, "att"));
  ASSERT_TRUE(make_private_dir(view_dir(client_)));
  struct Case {
    fs::path path;
    unsigned mode;
  };
  const Case cases[] = {
      {vault_dir(client_), 0700},
      {vault_dir(client_) / item.file, 0600},
      {outside("a-copy.txt"), 0600},
      {profile() / "tmp", 0700},
      {view_dir(client_), 0700},
  };
  // mode_of reads the bits with lstat, so a link is never measured in place of its target.
  for (const Case& c : cases) EXPECT_EQ(mode_of(c.path), c.mode) << c.path;
}

TEST_F(LocalVaultTest, PathsInsideTheAccountFolderAreRefused) {
  write_file(profile() / "view-copy.txt", "decrypted");
  // A link outside the account folder that points into it must still be refused, so the check has
  // to follow links.
  fs::create_directory_symlink(profile(), outside("shortcut"));
  for (const fs::path& path : {profile() / "view-copy.txt", outside("shortcut") / "view-copy.txt",
                               profile() / "keystore.json"}) {
    SCOPED_TRACE(path);
    auto item = vault_add(client_, path, "", {});
    ASSERT_FALSE(item);
    EXPECT_EQ(item.error().message(), "invalid input: this file was shared with saving disabled");
  }
  // A refused add leaves nothing behind: no vault folder and no item.
  EXPECT_FALSE(fs::exists(vault_dir(client_)));
  EXPECT_TRUE(client_.state().vault.empty());

  // A sibling folder whose name starts with the account folder's is elsewhere.
  fs::create_directory(outside("profile-2"));
  write_file(outside("profile-2") / "ok.txt", "fine");
  // "profile-2" begins with the account folder's name, and a check that only compared string
  // prefixes would wrongly refuse it.
  ASSERT_TRUE(vault_add(client_, outside("profile-2") / "ok.txt", "", {}));

  const VaultItem item = add("b.txt", "b");
  const std::string keystore_before = read_file_text(profile() / "keystore.json");
  // Destinations cover an existing account file, a new name, a path through the link, and the
  // item's own sealed file.
  for (const fs::path& dest : {profile() / "keystore.json", profile() / "new.txt",
                               outside("shortcut") / "state.bin", vault_dir(client_) / item.file}) {
    SCOPED_TRACE(dest);
    auto exported = vault_export(client_, item.id, dest);
    ASSERT_FALSE(exported);
    EXPECT_EQ(exported.error().message(), "invalid input: cannot write into the account folder");
  }
  EXPECT_EQ(read_file_text(profile() / "keystore.json"), keystore_before);
  EXPECT_FALSE(fs::exists(profile() / "new.txt"));
  // The same sibling folder is also allowed as an export destination.
  ASSERT_TRUE(vault_export(client_, item.id, outside("profile-2") / "b.txt"));
}

TEST_F(LocalVaultTest, ListMatchesLowerCasedNameFolderAndTagsNewestExportFirst) {
  struct Entry {
    const char* id;
    const char* name;
    const char* folder;
    std::vector<std::string> tags;
    int64_t accessed;
  };
  const Entry entries[] = {
      {"a1", "scan.pdf", "", {}, 100},
      {"a2", "notes.txt", "Pdfs/old", {}, 300},
      {"a3", "photo.png", "", {"pdf"}, 100},
      {"a4", "ÉTÉ À PARIS.jpg", "Voyages", {}, 200},
      {"a5", "ΟΔΟΣ ΚΑΙ.txt", "", {"İzmir"}, 50},
  };
  // Items are written straight into the state, so this test needs no sealing and sets accessed by
  // hand.
  for (const Entry& e : entries) {
    VaultItem& item = client_.state().vault[e.id];
    item.id = e.id;
    item.name = e.name;
    item.folder = e.folder;
    item.tags = e.tags;
    item.accessed = e.accessed;
  }
  struct Case {
    std::optional<std::string_view> query;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {std::nullopt, {"a2", "a4", "a1", "a3", "a5"}},  // equal times keep id order
      {"", {"a2", "a4", "a1", "a3", "a5"}},
      {"PDF", {"a2", "a1", "a3"}},
      {"pdf", {"a2", "a1", "a3"}},
      {"été à", {"a4"}},
      {"ÉTÉ", {"a4"}},
      {"voyages", {"a4"}},
      {"οδος", {"a5"}},
      {"ΟΔΟΣ", {"a5"}},
      {"i\u0307zmir", {"a5"}},
      {"İZMIR", {"a5"}},
      {"izmir", {}},  // the dotted capital keeps its dot
      {"nothing", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> ids;
    for (const VaultItem& item : vault_list(client_, c.query)) ids.push_back(item.id);
    EXPECT_EQ(ids, c.ids) << c.query.value_or("(none)");
  }
}

TEST_F(LocalVaultTest, UpdateChangesOnlyWhatIsGiven) {
  const VaultItem item = add("c.txt", "c", "docs", {"one", "two"});
  // Fields left out of the designated initializer are left unchanged on the item.
  auto starred = vault_update(client_, item.id, {.favorite = true});
  ASSERT_TRUE(starred);
  EXPECT_TRUE(starred->favorite);
  EXPECT_EQ(starred->folder, "docs");
  EXPECT_EQ(starred->tags, item.tags);

  // An empty tag list given explicitly clears the tags, which is not the same as leaving tags out.
  auto moved = vault_update(client_, item.id, {.folder = "/archive/", .tags = std::vector<std::string>{}});
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->folder, "archive");
  EXPECT_TRUE(moved->tags.empty());
  EXPECT_TRUE(moved->favorite);

  auto reopened = open_account(profile(), testing::fast_protector("pw"));
  // The reopened account holds the update, so vault_update saves as well.
  EXPECT_EQ(reopened->state().vault.at(item.id), *moved);
  EXPECT_EQ(vault_update(client_, "missing", {}).error(), ClientError::not_found("missing"));
}

TEST_F(LocalVaultTest, DeleteOverwritesTheSealedBytesBeforeUnlinking) {
  const VaultItem item = add("d.bin", std::string(3 * kMiB + 5, 'd'));
  const fs::path sealed = vault_dir(client_) / item.file;
  // A second name for the same blocks shows what the delete left in them.
  const fs::path link = outside("hard-link");
  // The hard link keeps the file's blocks readable after the vault's name for them is gone.
  fs::create_hard_link(sealed, link);
  const uintmax_t length = fs::file_size(sealed);

  ASSERT_TRUE(vault_delete(client_, item.id));
  EXPECT_FALSE(fs::exists(sealed));
  // The length is unchanged, so the delete overwrote the bytes in place rather than truncating the
  // file.
  EXPECT_EQ(fs::file_size(link), length);
  EXPECT_EQ(read_file_text(link), std::string(length, '\0'));
  EXPECT_TRUE(client_.state().vault.empty());
  EXPECT_TRUE(open_account(profile(), testing::fast_protector("pw"))->state().vault.empty());
  // A second delete of the same id finds no item.
  EXPECT_EQ(vault_delete(client_, item.id).error(), ClientError::not_found(item.id));

  // A file already removed by hand is no obstacle.
  const VaultItem gone = add("e.bin", "e");
  fs::remove(vault_dir(client_) / gone.file);
  EXPECT_TRUE(vault_delete(client_, gone.id));
  EXPECT_FALSE(client_.state().vault.contains(gone.id));
}

// What a killed add leaves in the vault folder: a sealed file no item names goes, zeroed
// first as a deleted item's; everything else in the folder stays.
TEST_F(LocalVaultTest, SealedFilesNoItemNamesAreErased) {
  const VaultItem kept = add("kept.txt", "kept");
  // A fresh uuid with the sealed suffix that no item names, as a killed add would leave.
  const std::string orphan = *new_random_uuid() + ".vozero";
  struct Entry {
    std::string name;
    bool directory;
    bool stays;
  };
  const Entry entries[] = {
      {orphan, false, false},                          // sealed, then the add was killed
      {kept.file, false, true},                        // an item's file
      {"notes.txt", false, true},                      // not a sealed file's name
      {"not-a-uuid.vozero", false, true},
      {*new_random_uuid(), false, true},               // no suffix
      {*new_random_uuid() + ".vozero", true, true},    // a folder
  };
  const fs::path dir = vault_dir(client_);
  for (const Entry& entry : entries) {
    if (entry.directory) {
      fs::create_directory(dir / entry.name);
    } else if (entry.name != kept.file) {
      write_file(dir / entry.name, "sealed bytes");
    }
  }
  const fs::path link = outside("orphan-link");
  fs::create_hard_link(dir / orphan, link);

  remove_unlisted_vault_files(client_);
  for (const Entry& entry : entries) {
    EXPECT_EQ(fs::exists(dir / entry.name), entry.stays) << entry.name;
  }
  // 12 is the length of "sealed bytes": the orphan was zeroed through its shared blocks before it
  // was unlinked.
  EXPECT_EQ(read_file_text(link), std::string(12, '\0'));
  ASSERT_TRUE(vault_export(client_, kept.id, outside("kept-again.txt")));
  EXPECT_EQ(read_file_text(outside("kept-again.txt")), "kept");
}

TEST_F(LocalVaultTest, ExportWorksAtEveryLevelAndMovesTheItemToTheTop) {
  std::vector<std::string> ids;
  for (uint16_t suite : {kSuiteStrong, kSuiteUltra, kSuiteBase}) {
    // Changing the default suite before each add seals the three items at different levels.
    client_.state().default_suite = suite;
    ids.push_back(add("level" + std::to_string(suite) + ".txt", "at level").id);
  }
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    // Every item is set back to an old time, so the exported one can only reach the top of the
    // list if the export updates its accessed time.
    for (auto& [other, item] : client_.state().vault) item.accessed = 1000;  // older than now
    auto bytes = vault_export(client_, id, outside("out.txt"));
    ASSERT_TRUE(bytes) << bytes.error().message();
    EXPECT_EQ(read_file_text(outside("out.txt")), "at level");
    EXPECT_EQ(vault_list(client_, std::nullopt).front().id, id);
  }
  EXPECT_EQ(vault_export(client_, "missing", outside("x")).error(), ClientError::not_found("missing"));
}

TEST_F(LocalVaultTest, ExportRefusesDamagedAndForeignFilesLeavingTheDestination) {
  const VaultItem item = add("f.txt", "genuine");
  const fs::path sealed = vault_dir(client_) / item.file;
  const std::string original = read_file_text(sealed);
  const fs::path dest = outside("dest.txt");

  // Sealed to this device, but signed by a key that is not this device's.
  auto foreign = [&] {
    auto own = device_keys_for_suite(client_.secrets(), kSuiteBase);
    const HybridSigningKey stranger = *HybridSigningKey::generate(kSuiteBase);
    const SealParams params{.recipients = {own->kem.public_key()},
                            .signer = stranger,
                            .metadata = EnvelopeMetadata::make(ContentKind::File, "a", "d"),
                            .chunk_size = kFileChunkSize,
                            .suite = kSuiteBase};
    auto bytes = seal_envelope(params, as_bytes("forged"));
    return std::string(bytes->begin(), bytes->end());
  }();
  struct Case {
    const char* name;
    std::string file;
    std::string text;
  };
  std::string tampered = original;
  // One bit is flipped in a byte 4000 bytes before the end of the sealed file.
  tampered[tampered.size() - 4000] ^= 0x20;
  const Case cases[] = {
      {"tampered", tampered, "authentication failed"},
      {"truncated", original.substr(0, original.size() - 1), ""},
      {"foreign_signer", foreign, "unknown or untrusted signer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(sealed, c.file);
    // The destination already holds content, so the test can tell whether a failed export touched
    // it.
    write_file(dest, "before");
    auto bytes = vault_export(client_, item.id, dest);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().kind(), ClientErrorKind::Envelope) << bytes.error().message();
    EXPECT_NE(bytes.error().message().find(c.text), std::string::npos) << bytes.error().message();
    EXPECT_EQ(read_file_text(dest), "before");
    // No file starting with ".tmp" is left in the scratch folder after a failed export.
    for (const std::string& name : names_in(outside(""))) EXPECT_FALSE(name.starts_with(".tmp")) << name;
  }
  // Failed exports leave the item's accessed time as it was.
  EXPECT_EQ(client_.state().vault.at(item.id).accessed, item.accessed);
}

TEST_F(LocalVaultTest, UsageCountsSealedBytesOfFilesThatExist) {
  EXPECT_EQ(vault_usage(client_), 0u);
  const VaultItem a = add("a.txt", std::string(1000, 'a'));
  const VaultItem b = add("b.txt", std::string(2000, 'b'));
  const uint64_t sealed_a = fs::file_size(vault_dir(client_) / a.file);
  const uint64_t sealed_b = fs::file_size(vault_dir(client_) / b.file);
  EXPECT_EQ(vault_usage(client_), sealed_a + sealed_b);
  // Sealed sizes are larger than the plain sizes, so the usage counts the files on disk, not
  // item.size.
  EXPECT_GT(vault_usage(client_), a.size + b.size);
  fs::remove(vault_dir(client_) / b.file);
  // A file removed by hand drops out of the count, even though its item is still recorded.
  EXPECT_EQ(vault_usage(client_), sealed_a);
}

}  // namespace
}  // namespace vova::client
