/*
 * Drives `upload_blob` and `download_blob` against a test service in both modes: through the API,
 * and direct, where the server hands out per-part addresses. The tests check that parts are cut at
 * 8 MiB and that unusable address lists stop a transfer before any part or fetch. They also cover
 * resuming a failed upload from `pending_uploads`, appending a resumed download only after a 206,
 * and the server refusing a completion with a bad digest. Most tests count the recorded server
 * requests before and after a call to show exactly which requests a case caused.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "api/service_test_support.h"
#include "vault/test_files.h"
#include "vova/client/vault/blob_download.h"
#include "vova/client/vault/blob_upload.h"

namespace vova::client {
namespace {

namespace fs = std::filesystem;
using testing::read_file_text;
using testing::write_file;

// Bytes that differ from part to part, so a misplaced part shows.
std::string pattern_bytes(size_t size) {
  std::string out(size, '\0');
  // The `i / 8388608` term adds the part index. Byte 0 is 0, while byte 8388608 is (58720256 + 1)
  // & 0xff = 1, so equal offsets in different parts differ.
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7 + i / 8388608) & 0xff);
  return out;
}

class BlobTransferTest : public testing::ServiceTest {
 protected:
  fs::path file(const std::string& name, const std::string& bytes) {
    const fs::path path = outside_.path() / name;
    write_file(path, bytes);
    return path;
  }

  // Counts recorded requests with this method whose target contains the substring. For example,
  // PUT with "/parts/" counts part uploads.
  size_t requests_where(std::string_view method, std::string_view target_part) {
    const auto requests = server.requests();
    return std::count_if(requests.begin(), requests.end(), [&](const test_server::RecordedRequest& r) {
      return r.method == method && r.target.find(target_part) != std::string::npos;
    });
  }

  // `dir_` is handed to `open_client`; `outside_` holds the files each test reads and writes.
  testing::ScratchDir dir_;
  testing::ScratchDir outside_;
  // Declaration order matters: `client_` is built from `account_` and `dir_`, so both must come
  // first.
  testing::ServerAccount account_ = register_account();
  Client client_ = open_client(account_, dir_);
};

TEST_F(BlobTransferTest, PartsAreCutAtEightMebibytesInBothModes) {
  struct Case {
    size_t size;
    size_t parts;
  };
  // An empty blob uploads no part, exactly 8388608 bytes fit one part, and a single byte more
  // needs two.
  const Case cases[] = {{0, 0}, {1000, 1}, {8388608, 1}, {8388609, 2}};
  for (bool direct : {false, true}) {
    service.set_blob_direct(direct);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "direct " << direct << ", size " << c.size);
      const std::string bytes = pattern_bytes(c.size);
      const size_t before = requests_where("PUT", "/parts/");
      std::vector<std::pair<uint64_t, uint64_t>> reports;
      auto id = upload_blob(client_, file("in", bytes), "vault", std::nullopt,
                            [&](uint64_t done, uint64_t total) { reports.emplace_back(done, total); });
      ASSERT_TRUE(id) << id.error().message();
      EXPECT_EQ(requests_where("PUT", "/parts/") - before, c.parts);
      EXPECT_EQ(service.blob_content(*id), bytes);
      // One progress report per part, the last one being (size, size). An empty blob reports
      // nothing.
      EXPECT_EQ(reports.size(), c.parts);
      const std::pair<uint64_t, uint64_t> last{c.size, c.size};
      if (!reports.empty()) {
        EXPECT_EQ(reports.back(), last);
      }
      EXPECT_TRUE(client_.state().pending_uploads.empty());

      const fs::path out = outside_.path() / "out";
      write_file(out, "stale bytes that a fresh download replaces or continues");
      // With no file at `out`, `download_through_api` starts at offset 0 and sends no Range
      // header.
      fs::remove(out);
      auto got = download_blob(client_, *id, out);
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, c.size);
      EXPECT_EQ(read_file_text(out), bytes);
    }
  }
}

TEST_F(BlobTransferTest, AddressListsThatCannotBeUsedEndTheUploadBeforeAnyPart) {
  ASSERT_TRUE(client_.ensure_session());
  service.set_blob_direct(true);
  const std::string part_address = server.origin() + "/blob-store/{blob}/parts/0";
  struct Case {
    nlohmann::json urls;
    bool ok;
  };
  // An empty list fails, and so do non-http addresses. Non-string entries are dropped here when a
  // usable address remains, unlike downloads, where `checked_addresses` refuses any non-string
  // entry.
  const Case cases[] = {
      {nlohmann::json::array(), false},                                     // too few
      {{"file:///etc/passwd"}, false},                                      // not http
      {{"ftp://127.0.0.1/x"}, false},
      {{7, nullptr, part_address}, true},                                   // non-texts dropped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.urls.dump());
    service.force_blob_urls(c.urls);
    const size_t before = server.requests().size();
    auto id = upload_blob(client_, file("in", "one part"), "vault");
    EXPECT_EQ(id.has_value(), c.ok);
    // Only the blob's creation reached the server when the list was refused.
    if (!c.ok) {
      // The single request is the blob's creation.
      EXPECT_EQ(server.requests().size() - before, 1u);
    }
  }
}

TEST_F(BlobTransferTest, DownloadAddressesThatCannotBeUsedAreNeverFetched) {
  auto id = upload_blob(client_, file("in", "content"), "vault");
  ASSERT_TRUE(id);
  service.set_blob_direct(true);
  const std::string address = server.origin() + "/api/v1/blobs/" + *id + "/content";
  struct Case {
    nlohmann::json urls;
    uint64_t max_bytes;
  };
  // Each address may take minutes to fail: a list longer than the announced size needs (one
  // address per 8 MiB part, and one more) would hold the account for that long.
  const Case cases[] = {
      {{"file:///etc/passwd"}, kAnySize},
      {{7}, kAnySize},
      {nlohmann::json(3, address), 7},
      {nlohmann::json(4, address), kBlobPartSize * 2},
      {nlohmann::json(5, address), kBlobPartSize * 2 + 1},
  };
  // `most_addresses` gives 0+1+1 = 2 for 7 bytes, 2+0+1 = 3 for two parts, and 2+1+1 = 4 for two
  // parts plus a byte. Each list holds one address more than allowed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.urls.size());
    service.force_blob_urls(c.urls);
    const size_t before = server.requests().size();
    const fs::path out = outside_.path() / "never";
    auto got = download_blob(client_, *id, out, {}, c.max_bytes);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), ClientErrorKind::Network);
    // The addresses are checked before `FileWriter::create`, so a refused list leaves no file
    // behind.
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(server.requests().size() - before, 1u);  // the address query only
  }
}

TEST_F(BlobTransferTest, AFailedPartKeepsThePendingUploadForAResume) {
  // Two parts, with part 1 (the 5 bytes past 8 MiB) failing on the first attempt.
  const std::string bytes = pattern_bytes(8388608 + 5);
  const fs::path path = file("big", bytes);
  service.fail_blob_part(1);
  auto failed = upload_blob(client_, path, "vault");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().status(), 500);
  ASSERT_EQ(client_.state().pending_uploads.size(), 1u);
  // The pending upload is keyed by the source path, and its blob id lets the second call resume.
  const std::string blob_id = client_.state().pending_uploads.at(path.string());

  service.fail_blob_part(std::nullopt);
  const size_t before = requests_where("PUT", "/parts/");
  auto resumed = upload_blob(client_, path, "vault", blob_id);
  ASSERT_TRUE(resumed) << resumed.error().message();
  EXPECT_EQ(*resumed, blob_id);
  EXPECT_EQ(requests_where("PUT", "/parts/") - before, 1u);  // part 0 was already there
  EXPECT_TRUE(client_.state().pending_uploads.empty());
  EXPECT_EQ(service.blob_content(blob_id), bytes);
}

TEST_F(BlobTransferTest, AResumedDownloadAppendsOnlyAfterA206) {
  const std::string bytes = pattern_bytes(100000);
  auto id = upload_blob(client_, file("in", bytes), "vault");
  ASSERT_TRUE(id);
  struct Case {
    bool server_ignores_range;
    std::string already_there;
  };
  const Case cases[] = {
      {false, bytes.substr(0, 4096)},  // 206: the rest is appended
      {true, std::string(4096, 'x')},  // 200: the whole blob replaces what was there
  };
  // A 4096-byte file sends "bytes=4096-". After a 206, `FileReplyStream` appends; after a 200, it
  // resets `written_` and truncates. Either way the count returned is the whole blob.
  for (const Case& c : cases) {
    service.ignore_blob_ranges(c.server_ignores_range);
    const fs::path out = outside_.path() / "partial";
    write_file(out, c.already_there);
    auto got = download_blob(client_, *id, out);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, bytes.size());
    EXPECT_EQ(read_file_text(out), bytes);
    // The Range header is sent in both cases, even though one server ignores it.
    EXPECT_EQ(server.requests().back().header("range"), "bytes=4096-");
  }
}

TEST_F(BlobTransferTest, TheServerRefusesACompletionWhoseDigestDoesNotMatch) {
  ASSERT_TRUE(client_.ensure_session());
  // A zero-size blob is created directly, then completed with a digest that cannot match.
  auto created = client_.api().post_json(
      "/blobs", {{"purpose", "vault"}, {"size", 0}, {"part_size", 8388608}, {"expires_in", nullptr}});
  ASSERT_TRUE(created);
  const std::string id = created->at("blob_id");
  auto refused = client_.api().post_json("/blobs/" + id + "/complete", {{"parts_digest", "00"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status(), 400);
}

}  // namespace
}  // namespace vova::client
