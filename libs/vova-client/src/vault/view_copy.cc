#include "vova/client/vault/view_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/unicode_text.h"
#include "vova/client/common/uuid.h"
#include "vova/client/vault/account_files.h"

namespace vova::client {
namespace {

// The longest file name the common file systems take, in bytes.
constexpr size_t kMaxNameBytes = 255;

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool is_replaced(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return c == '/' || c == ':' || c == '\\' || byte < 0x20 || byte == 0x7F;
}

}  // namespace

std::string view_file_name(std::string_view attachment_name) {
  std::string name = to_valid_utf8(attachment_name);
  for (char& c : name) {
    if (is_replaced(c)) c = '_';
  }
  if (name.empty() || name.front() == '.') name.insert(0, "file");
  if (name.size() > kMaxNameBytes) {
    size_t cut = kMaxNameBytes;
    while (cut > 0 && is_continuation_byte(name[cut])) --cut;
    name.resize(cut);
  }
  return name;
}

ClientResult<std::filesystem::path> create_view_file(const Client& client,
                                                     std::string_view attachment_name) {
  auto folder_name = new_random_uuid();
  if (!folder_name) return std::unexpected(folder_name.error());
  const std::filesystem::path folder = view_dir(client) / *folder_name;
  if (auto made = make_private_dir(folder); !made) return std::unexpected(made.error());
  const std::filesystem::path file = folder / view_file_name(attachment_name);

  // O_EXCL with O_NOFOLLOW: the file is new, made here, and no link planted under its name
  // can redirect the plaintext elsewhere.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(ClientError::io_from_errno(errno));
  ::close(fd);

  std::error_code error;
  const auto canonical_folder = std::filesystem::canonical(folder, error);
  if (error) return std::unexpected(ClientError(error));
  const auto canonical_file = std::filesystem::canonical(file, error);
  if (error) return std::unexpected(ClientError(error));
  if (canonical_file.parent_path() != canonical_folder) {
    std::filesystem::remove(file, error);
    return std::unexpected(ClientError::invalid_input("view file outside its folder"));
  }
  return file;
}

}  // namespace vova::client
