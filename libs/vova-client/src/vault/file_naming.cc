#include "vova/client/vault/file_naming.h"

#include <array>
#include <utility>

#include "common/unicode_text.h"

namespace vova::client {
namespace {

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

std::string without_outer_slashes(std::string_view folder) {
  const size_t first = folder.find_first_not_of('/');
  if (first == std::string_view::npos) return {};
  return std::string(folder.substr(first, folder.find_last_not_of('/') - first + 1));
}

}  // namespace vova::client
