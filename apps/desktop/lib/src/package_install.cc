/*
 * Writes an update package to a temporary file beside the executable and commits it. The file's
 * mode is first set to exactly 0755 (replace, not add); the bytes then go out in chunks of
 * kInstallChunkBytes, and chunk_written is told each chunk's size after it is written. Any failure
 * returns a message starting "cannot install the update: ".
 */
#include "vova/desktop/package_install.h"

#include <algorithm>

#include "vova/envelope/byte_io.h"
#include "vova/envelope/temp_file.h"

namespace vova::desktop {

std::expected<void, std::string> install_package(const std::filesystem::path& executable,
                                                 std::span<const uint8_t> package,
                                                 const ChunkWrittenFn& chunk_written) {
  auto failed = [](const IoError& error) {
    return std::unexpected("cannot install the update: " + error.text);
  };
  auto file = TempFile::create_beside(executable);
  if (!file) return failed(file.error());
  std::error_code error;
  std::filesystem::permissions(file->path(), std::filesystem::perms(0755),
                               std::filesystem::perm_options::replace, error);
  if (error) return std::unexpected("cannot install the update: " + error.message());
  CountingWriter writer(file->writer());
  // With a 10-byte package and a chunk size of 4 the chunks are 4, 4 and 2. An empty package
  // writes nothing and never calls chunk_written, yet is still committed.
  for (size_t at = 0; at < package.size(); at += kInstallChunkBytes) {
    const auto chunk = package.subspan(at, std::min(kInstallChunkBytes, package.size() - at));
    if (auto written = writer.write_all(chunk); !written) return failed(written.error());
    chunk_written(chunk.size());
  }
  // The commit asks for Durability::kSync and happens only after every chunk was written.
  if (auto committed = file->commit(Durability::kSync); !committed) return failed(committed.error());
  return {};
}

}  // namespace vova::desktop
