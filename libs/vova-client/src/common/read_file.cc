#include "vova/client/common/read_file.h"

#include <array>

#include "vova/envelope/file_io.h"

namespace vova::client {

ClientResult<std::string> read_whole_file(const std::filesystem::path& path) {
  auto reader = FileReader::open(path);
  if (!reader) return std::unexpected(reader.error());
  std::string out;
  std::array<uint8_t, 16384> chunk;
  for (;;) {
    auto n = reader->read(chunk);
    if (!n) {
      if (n.error().interrupted) continue;
      return std::unexpected(n.error());
    }
    if (*n == 0) return out;
    out.append(reinterpret_cast<const char*>(chunk.data()), *n);
  }
}

}  // namespace vova::client
