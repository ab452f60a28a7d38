/*
 * Serves the page's files from a table of brotli-compressed assets. serve_page_path
 * percent-decodes the URL path, looks it up with fallbacks that end at "/index.html", decompresses
 * the asset into a buffer of its recorded plain size, and names a content type from the asset's
 * own path. HTML bodies also pass through with_policy_meta with the shell policy.
 */
#include "vova/desktop/page_assets.h"

#include <brotli/decode.h>

#include "vova/desktop/content_policy.h"

namespace vova::desktop {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" not followed by two hexadecimal digits stays as it is.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    // i + 2 < size leaves room for two digits: "%2D" becomes "-" and i skips both digits, while
    // "%zz", and "%2" at the end, are copied unchanged.
    if (in[i] == '%' && i + 2 < in.size()) {
      int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

// Exact, case-sensitive comparison; the first matching entry wins.
const PageAsset* find(std::span<const PageAsset> assets, std::string_view key) {
  for (const PageAsset& a : assets) {
    if (a.path == key) return &a;
  }
  return nullptr;
}

std::string_view content_type_for(std::string_view path) {
  struct Kind {
    std::string_view suffix, type;
  };
  static constexpr Kind kKinds[] = {
      {".html", "text/html"},     {".css", "text/css"},          {".js", "text/javascript"},
      {".svg", "image/svg+xml"},  {".png", "image/png"},         {".json", "application/json"},
      {".woff2", "font/woff2"},   {".ico", "image/x-icon"},
  };
  for (const Kind& k : kKinds) {
    if (path.ends_with(k.suffix)) return k.type;
  }
  // Any other suffix, or none, gets application/octet-stream.
  return "application/octet-stream";
}

}  // namespace

std::expected<ServedAsset, std::string> serve_page_path(std::span<const PageAsset> assets,
                                                        std::string_view url_path,
                                                        std::string_view shell_policy) {
  std::string key = percent_decode(url_path);
  if (key.empty()) key = "/index.html";
  const PageAsset* asset = find(assets, key);
  // "/docs" misses, then tries "/docs.html", then finds "/docs/index.html". "/", "/settings" and
  // unknown asset paths find nothing and fall back to "/index.html".
  if (asset == nullptr) asset = find(assets, key + ".html");
  if (asset == nullptr) asset = find(assets, key + "/index.html");
  if (asset == nullptr) asset = find(assets, "/index.html");
  // Reached only when the table has no "/index.html".
  if (asset == nullptr) return std::unexpected("not found: " + key);

  ServedAsset served;
  // The buffer is exactly plain_size: a stream that decodes to more fails, and one that decodes to
  // less leaves decoded smaller, so both cases are refused.
  served.body.resize(asset->plain_size);
  size_t decoded = asset->plain_size;
  BrotliDecoderResult r = BrotliDecoderDecompress(
      asset->brotli.size(), asset->brotli.data(), &decoded,
      reinterpret_cast<uint8_t*>(served.body.data()));
  if (r != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset->plain_size) {
    return std::unexpected("corrupt page asset: " + std::string(asset->path));
  }
  // The type comes from the asset's path, not the URL's, so "/settings" served as the index gets
  // text/html.
  served.content_type = content_type_for(asset->path);
  if (served.content_type == "text/html") served.body = with_policy_meta(served.body, shell_policy);
  return served;
}

}  // namespace vova::desktop
