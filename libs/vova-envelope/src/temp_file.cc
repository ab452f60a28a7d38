/*
 * Writes a file by way of a randomly named temporary file in the destination's folder, which is
 * then renamed over the destination so readers see the old content or the whole new one.
 * create_beside opens the file, the caller writes through its writer, and commit flushes or syncs,
 * closes and renames. Destroying or discarding an uncommitted TempFile closes and unlinks it;
 * write_file_atomic chains these steps for one buffer.
 */
#include "vova/envelope/temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <string_view>
#include <utility>

#include "vova/crypto/random.h"

namespace vova {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kNameLetters = 6;
// Each attempt draws a new name; a clash with an existing file is all but impossible, so a
// few attempts suffice.
constexpr int kAttempts = 16;

// ".tmp" and 6 letters or digits, each chosen evenly by rejecting bytes above 247.
IoResult<std::string> random_name() {
  std::string name = ".tmp";
  while (name.size() < 4 + kNameLetters) {
    std::array<uint8_t, 16> draw;
    if (!fill_random(draw)) return std::unexpected(IoError{"random number generator failure"});
    for (uint8_t b : draw) {
      // 248 is 4 × 62, so each of the 62 characters comes from exactly four byte values; a draw of
      // 16 bytes may still leave the name short, and the outer loop then draws again.
      if (b < 248 && name.size() < 4 + kNameLetters) name.push_back(kAlphabet[b % 62]);
    }
  }
  return name;
}

}  // namespace

IoResult<TempFile> TempFile::create_beside(const std::filesystem::path& destination) {
  // The temporary file sits in the destination's folder, so the final rename stays within one file
  // system.
  const std::filesystem::path folder = destination.parent_path();
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    auto name = random_name();
    if (!name) return std::unexpected(name.error());
    std::filesystem::path path = folder / *name;
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return TempFile(std::move(path), destination, FileWriter(fd));
    // Only a name clash is retried; any other error, such as a missing folder, ends the attempts
    // at once.
    if (errno != EEXIST) return std::unexpected(IoError::from_errno(errno));
  }
  return std::unexpected(IoError::from_errno(EEXIST));
}

TempFile::TempFile(std::filesystem::path path, std::filesystem::path destination,
                   FileWriter writer)
    : path_(std::move(path)), destination_(std::move(destination)), writer_(std::move(writer)) {}

// Taking the writer leaves the moved-from object empty, so its destructor unlinks nothing.
TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)),
      destination_(std::move(other.destination_)),
      writer_(std::exchange(other.writer_, std::nullopt)) {}

TempFile::~TempFile() { discard(); }

void TempFile::discard() {
  if (!writer_) return;
  writer_.reset();
  ::unlink(path_.c_str());
}

IoResult<void> TempFile::commit(Durability durability) {
  if (!writer_) return std::unexpected(IoError{"temporary file already closed"});
  auto written = durability == Durability::kSync ? writer_->sync() : writer_->flush();
  if (!written) {
    discard();
    return written;
  }
  auto closed = writer_->close();
  // With the writer gone, discard and the destructor do nothing more, so each failure below
  // unlinks the file itself.
  writer_.reset();
  if (!closed) {
    ::unlink(path_.c_str());
    return closed;
  }
  if (::rename(path_.c_str(), destination_.c_str()) != 0) {
    // errno is saved before unlink can overwrite it.
    const int error = errno;
    ::unlink(path_.c_str());
    return std::unexpected(IoError::from_errno(error));
  }
  return {};
}

IoResult<void> write_file_atomic(const std::filesystem::path& destination, ByteView bytes,
                                 Durability durability) {
  auto file = TempFile::create_beside(destination);
  if (!file) return std::unexpected(file.error());
  CountingWriter out(file->writer());
  // On a failed write, returning destroys file, which unlinks the temporary file.
  if (auto r = out.write_all(bytes); !r) return r;
  return file->commit(durability);
}

}  // namespace vova
