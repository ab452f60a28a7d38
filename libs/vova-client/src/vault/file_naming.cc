#include "vova/client/vault/file_naming.h"

#include <array>
#include <string>
#include <utility>

#include "common/unicode_text.h"

namespace vova::client {
namespace {

// The longest file name the common file systems take, in bytes.
constexpr size_t kMaxFileNameBytes = 255;

bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool is_path_or_control_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return c == '/' || c == ':' || c == '\\' || byte < 0x20 || byte == 0x7F;
}

// Characters that change how the rest of a name reads or that show nothing: the direction
// marks, embeddings, overrides and isolates, the zero-width characters, the word joiner
// and its invisible relatives, the byte-order mark, the soft hyphen and the C1 controls.
bool is_hidden_or_direction_char(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0xAD || c == 0x61C || c == 0x180E ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF;
}

// The code point of the well-formed UTF-8 sequence at `at` and its length in bytes.
std::pair<char32_t, size_t> decode_utf8_at(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
  for (size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  return {c, length};
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kTypes = {{
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"png", "image/png"},
    {"gif", "image/gif"},
    {"heic", "image/heic"},
    {"mp4", "video/mp4"},
    {"mov", "video/quicktime"},
    {"mp3", "audio/mpeg"},
    {"m4a", "audio/mp4"},
    {"wav", "audio/wav"},
    {"pdf", "application/pdf"},
    {"txt", "text/plain"},
    {"zip", "application/zip"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
}};

}  // namespace

std::optional<std::string> mime_for_path(std::string_view name) {
  const size_t dot = name.rfind('.');
  std::string extension(dot == std::string_view::npos ? name : name.substr(dot + 1));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& [known, type] : kTypes) {
    if (extension == known) return std::string(type);
  }
  return std::nullopt;
}

std::string display_file_name(const std::filesystem::path& path) {
  // A trailing separator or "." component does not end the name: "docs/" is "docs".
  std::filesystem::path name;
  for (const auto& component : path) {
    if (!component.empty() && component != ".") name = component;
  }
  if (name.empty() || name == ".." || name == path.root_path() || name == path.root_directory()) {
    return "file";
  }
  return to_valid_utf8(name.native());
}

std::string safe_file_name(std::string_view name) {
  const std::string text = to_valid_utf8(name);
  std::string safe;
  safe.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const auto [c, length] = decode_utf8_at(text, at);
    if (length == 1 ? is_path_or_control_byte(text[at]) : is_hidden_or_direction_char(c)) {
      safe += '_';
    } else {
      safe.append(text, at, length);
    }
    at += length;
  }
  if (safe.empty() || safe.front() == '.') safe.insert(0, "file");
  if (safe.size() > kMaxFileNameBytes) {
    size_t cut = kMaxFileNameBytes;
    while (cut > 0 && is_utf8_continuation(safe[cut])) --cut;
    safe.resize(cut);
  }
  return safe;
}

std::string without_outer_slashes(std::string_view folder) {
  const size_t first = folder.find_first_not_of('/');
  if (first == std::string_view::npos) return {};
  return std::string(folder.substr(first, folder.find_last_not_of('/') - first + 1));
}

}  // namespace vova::client
