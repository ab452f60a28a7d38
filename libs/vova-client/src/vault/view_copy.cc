/*
 * Creates an empty, owner-only file to hold a viewable copy of an attachment: a new private folder
 * with a random name under the client's view folder, then a file inside it named from the
 * sanitised attachment name, created exclusively and checked by canonical path to sit directly in
 * that folder.
 */
#include "vova/client/vault/view_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "vova/client/common/uuid.h"
#include "vova/client/vault/account_files.h"
#include "vova/client/vault/file_naming.h"

namespace vova::client {

ClientResult<std::filesystem::path> create_view_file(const Client& client,
                                                     std::string_view attachment_name) {
  auto folder_name = new_random_uuid();
  if (!folder_name) return std::unexpected(folder_name.error());
  const std::filesystem::path folder = view_dir(client) / *folder_name;
  if (auto made = make_private_dir(folder); !made) return std::unexpected(made.error());
  const std::filesystem::path file = folder / safe_file_name(attachment_name);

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
  // Both paths are resolved through any links; if the file's real parent differs from the
  // folder's, the file is removed and the call fails.
  if (canonical_file.parent_path() != canonical_folder) {
    std::filesystem::remove(file, error);
    return std::unexpected(ClientError::invalid_input("view file outside its folder"));
  }
  return file;
}

}  // namespace vova::client
