// Puts a verified package in place of the running executable: the bytes go to a new
// temporary file in the executable's folder (mode 0755), are synced, and the file is
// renamed over the executable, so the old program stays whole until the new one is.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace vova::desktop {

// Called with the length of each chunk once it is written.
using ChunkWrittenFn = std::function<void(size_t chunk_length)>;

inline constexpr size_t kInstallChunkBytes = size_t{64} << 10;

std::expected<void, std::string> install_package(const std::filesystem::path& executable,
                                                 std::span<const uint8_t> package,
                                                 const ChunkWrittenFn& chunk_written);

}  // namespace vova::desktop
