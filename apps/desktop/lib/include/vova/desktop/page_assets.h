// The built page stored in the executable: each file Brotli-compressed under its path,
// and the rules by which a request path of the app's origin finds one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace vova::desktop {

struct PageAsset {
  std::string_view path;               // begins with "/"
  std::span<const uint8_t> brotli;     // the stored bytes
  size_t plain_size;                   // length after decompression
  std::string_view script_digest;      // "'sha256-…'" for scripts, else empty
};

// The table that the build generates from the page's output folder.
std::span<const PageAsset> embedded_page_assets();

struct ServedAsset {
  std::string content_type;
  std::string body;
};

// Serves `url_path` (still percent-encoded): an empty path stands for "/index.html"; a
// path not in the table is tried with ".html" and "/index.html" appended, then the HTML
// document stands in for it. An HTML document gets `shell_policy` as a policy meta
// element. Fails when nothing matches or a stored file does not decompress to its size.
std::expected<ServedAsset, std::string> serve_page_path(std::span<const PageAsset> assets,
                                                        std::string_view url_path,
                                                        std::string_view shell_policy);

}  // namespace vova::desktop
