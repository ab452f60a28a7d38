// Where the service keeps the bytes of its blobs: one file per blob in a folder, each part
// written at its place as it arrives and read back from there, so that no blob is ever
// held in memory or joined for a download. The folder is "blobs" in the data folder when
// the state is kept, else a temporary folder made on first use and removed with the files.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>

#include "vova/crypto/bytes.h"

namespace vova::test_server {

// An open blob file; closed when dropped.
class BlobFile {
 public:
  explicit BlobFile(int fd) : fd_(fd) {}
  BlobFile(BlobFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  BlobFile& operator=(BlobFile&&) = delete;
  BlobFile(const BlobFile&) = delete;
  ~BlobFile();

  // All of `bytes` at `offset`.
  std::expected<void, std::string> write_at(uint64_t offset, ByteView bytes);
  // Exactly out.size() bytes from `offset`; a file that ends sooner is an error.
  std::expected<void, std::string> read_at(uint64_t offset, MutableByteView out);

 private:
  int fd_;
};

class BlobFiles {
 public:
  BlobFiles() = default;
  BlobFiles(const BlobFiles&) = delete;
  BlobFiles& operator=(const BlobFiles&) = delete;
  ~BlobFiles();

  // From now on the files live in `dir` (made 0700 when missing) and outlive the service.
  std::expected<void, std::string> keep_in(const std::filesystem::path& dir);

  // Makes the blob's file, empty. Blob ids are the service's own random texts, never a
  // client's, so they are safe as file names.
  std::expected<void, std::string> create(const std::string& id);
  std::expected<BlobFile, std::string> open_for_writing(const std::string& id) const;
  std::expected<BlobFile, std::string> open_for_reading(const std::string& id) const;

 private:
  std::expected<void, std::string> make_folder();
  std::expected<BlobFile, std::string> open(const std::string& id, int flags) const;

  std::filesystem::path folder_;
  bool kept_ = false;
};

}  // namespace vova::test_server
