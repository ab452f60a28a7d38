/*
 * Keeps blob bytes in files: BlobFile wraps one descriptor and loops positioned writes and reads
 * until the whole span is done, and BlobFiles chooses the folder, creates each blob's file and
 * opens it by id. The folder is made on first create unless keep_in has set it. On destruction a
 * temporary folder is removed with its files, and a kept one stays.
 */
#include "blob_files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace vova::test_server {
namespace {

constexpr size_t kWriteSlice = size_t{64} << 10;

std::unexpected<std::string> failure(std::string_view what) {
  // errno is read here, so this must be called right after the failing call, before anything else
  // can change it.
  return std::unexpected(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

BlobFile::~BlobFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::string> BlobFile::write_at(uint64_t offset, ByteView bytes) {
  while (!bytes.empty()) {
    // 64 KiB per call: with much unwritten data pending, the kernel holds each call back in
    // proportion to what it dirtied, so large calls are slowed the most.
    const ssize_t n = ::pwrite(fd_, bytes.data(), std::min(bytes.size(), kWriteSlice), static_cast<off_t>(offset));
    // A call interrupted by a signal is retried at the same offset.
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure too, so the loop cannot spin without progress.
    if (n <= 0) return failure("writing a blob");
    bytes = bytes.subspan(static_cast<size_t>(n));
    offset += static_cast<uint64_t>(n);
  }
  return {};
}

std::expected<void, std::string> BlobFile::read_at(uint64_t offset, MutableByteView out) {
  while (!out.empty()) {
    const ssize_t n = ::pread(fd_, out.data(), out.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failure("reading a blob");
    // pread returns 0 at end of file, meaning the file holds fewer bytes than asked for.
    if (n == 0) return std::unexpected("blob file too short");
    out = out.subspan(static_cast<size_t>(n));
    offset += static_cast<uint64_t>(n);
  }
  return {};
}

BlobFiles::~BlobFiles() {
  // A kept folder, or one never made, is left in place.
  if (kept_ || folder_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::expected<void, std::string> BlobFiles::keep_in(const std::filesystem::path& dir) {
  folder_ = dir;
  kept_ = true;
  return make_folder();
}

std::expected<void, std::string> BlobFiles::make_folder() {
  if (folder_.empty()) {
    // mkdtemp replaces the six Xs in place and makes the folder with mode 0700.
    std::string pattern = (std::filesystem::temp_directory_path() / "vova-blobs-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return failure("making the blob folder");
    folder_ = pattern;
    return {};
  }
  // An existing folder is accepted, so keep_in works on a data folder from an earlier run.
  if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) return failure("making the blob folder");
  // A folder made earlier with other modes is closed to others as well.
  if (::chmod(folder_.c_str(), 0700) != 0) return failure("closing the blob folder");
  return {};
}

std::expected<void, std::string> BlobFiles::create(const std::string& id) {
  if (folder_.empty()) {
    if (auto made = make_folder(); !made) return made;
  }
  // O_TRUNC empties any existing file of this id; the returned BlobFile closes the descriptor as
  // soon as it goes out of scope.
  auto file = open(id, O_WRONLY | O_CREAT | O_TRUNC);
  if (!file) return std::unexpected(file.error());
  return {};
}

std::expected<BlobFile, std::string> BlobFiles::open_for_writing(const std::string& id) const {
  return open(id, O_WRONLY);
}

std::expected<BlobFile, std::string> BlobFiles::open_for_reading(const std::string& id) const {
  return open(id, O_RDONLY);
}

std::expected<BlobFile, std::string> BlobFiles::open(const std::string& id, int flags) const {
  // The 0600 mode only applies when O_CREAT makes the file; O_CLOEXEC keeps the descriptor out of
  // child processes.
  const int fd = ::open((folder_ / id).c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) return failure("opening a blob");
  return BlobFile(fd);
}

}  // namespace vova::test_server
