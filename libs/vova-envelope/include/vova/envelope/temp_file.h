// A file written in place of a destination without ever exposing a partial one: the bytes
// go to ".tmp" + 6 random letters or digits in the destination's folder, created new
// (O_EXCL, O_NOFOLLOW, mode 0600), and the file is renamed over the destination only by
// commit. Dropping it uncommitted, or any failure of commit, removes it. Streamed
// plaintext and envelopes are written this way because they are known good only when the
// operation that wrote them has returned success.
#pragma once

#include <filesystem>
#include <optional>

#include "vova/envelope/file_io.h"

namespace vova {

enum class Durability : bool { kNoSync, kSync };

class TempFile {
 public:
  // RngFailure (as an IoError text) when the name cannot be drawn; the system's error when
  // the file cannot be created.
  static IoResult<TempFile> create_beside(const std::filesystem::path& destination);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile();

  FileWriter& writer() { return *writer_; }
  const std::filesystem::path& path() const { return path_; }

  // Flushes (and with kSync also syncs) the file, closes it and renames it over the
  // destination. On failure the temporary file is removed.
  IoResult<void> commit(Durability durability = Durability::kNoSync);

 private:
  TempFile(std::filesystem::path path, std::filesystem::path destination, FileWriter writer);
  void discard();

  std::filesystem::path path_;
  std::filesystem::path destination_;
  std::optional<FileWriter> writer_;
};

// Writes `bytes` to `destination` through a TempFile.
IoResult<void> write_file_atomic(const std::filesystem::path& destination, ByteView bytes,
                                 Durability durability);

}  // namespace vova
