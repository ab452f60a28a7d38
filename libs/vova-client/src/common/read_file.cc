/*
 * Reads a whole file into a string, refusing anything that is not a regular file or is longer than
 * max_size bytes. The size from fstat is checked first, and the total is checked again after every
 * read, because the file can grow between the two.
 */
#include "vova/client/common/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>

#include "vova/envelope/file_io.h"

namespace vova::client {

ClientResult<std::string> read_whole_file(const std::filesystem::path& path, uint64_t max_size) {
  // O_NONBLOCK: opening a pipe for reading would otherwise wait for a writer forever.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // Open failures are reported from errno, before any reader exists.
  if (fd < 0) return std::unexpected(ClientError::io_from_errno(errno));
  FileReader reader(fd);
  const std::string name = path.filename().string();
  auto too_large = [&] {
    return ClientError(IoError{name + ": larger than " + std::to_string(max_size) + " bytes"});
  };
  struct stat info;
  if (::fstat(fd, &info) != 0) return std::unexpected(ClientError::io_from_errno(errno));
  if (!S_ISREG(info.st_mode)) return std::unexpected(ClientError(IoError{name + ": not a regular file"}));
  if (static_cast<uint64_t>(info.st_size) > max_size) return std::unexpected(too_large());

  std::string out;
  // The stat size is used only to reserve space. The check in the loop is what holds the limit:
  // with max_size 10, a file that grows from 8 to 12 bytes after fstat is refused there.
  out.reserve(static_cast<size_t>(info.st_size));
  std::array<uint8_t, 16384> chunk;
  for (;;) {
    auto n = reader.read(chunk);
    if (!n) {
      // An interrupted read is retried instead of being reported as an error.
      if (n.error().interrupted) continue;
      return std::unexpected(n.error());
    }
    // A read of zero bytes marks the end of the file.
    if (*n == 0) return out;
    if (out.size() + *n > max_size) return std::unexpected(too_large());
    out.append(reinterpret_cast<const char*>(chunk.data()), *n);
  }
}

}  // namespace vova::client
