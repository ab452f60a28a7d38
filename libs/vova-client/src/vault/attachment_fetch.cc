#include "vova/client/vault/attachment_fetch.h"

#include <span>

#include "vova/client/api/unix_time.h"
#include "vova/client/common/base64.h"
#include "vova/client/identity/signer_filters.h"
#include "vova/client/vault/account_files.h"
#include "vova/client/vault/blob_download.h"
#include "vova/client/vault/decrypt_to_file.h"
#include "vova/envelope/seal.h"

namespace vova::client {
namespace {

// Removes a file when it goes out of scope; a failure to remove is of no consequence to
// the caller, whose outcome is already decided.
class RemoveOnExit {
 public:
  explicit RemoveOnExit(std::filesystem::path path) : path_(std::move(path)) {}
  RemoveOnExit(const RemoveOnExit&) = delete;
  RemoveOnExit& operator=(const RemoveOnExit&) = delete;
  ~RemoveOnExit() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }

 private:
  std::filesystem::path path_;
};

ClientResult<HybridKemSecretKey> attachment_key(const Attachment& attachment) {
  if (attachment.suite < 1 || attachment.suite > 3) {
    return std::unexpected(ClientError(CryptoError::unsupported_suite(attachment.suite)));
  }
  const auto seed = base64url_decode_secret(attachment.key);
  if (!seed) return std::unexpected(ClientError::invalid_input("key"));
  auto key = HybridKemSecretKey::from_bytes(attachment.suite, *seed);
  if (!key) return std::unexpected(ClientError(key.error()));
  return std::move(*key);
}

}  // namespace

ClientResult<uint64_t> fetch_attachment(Client& client, const StoredMessage& message,
                                        uint64_t index, const std::filesystem::path& destination) {
  if (auto session = client.ensure_session(); !session) return std::unexpected(session.error());
  if (index >= message.body.attachments.size()) {
    return std::unexpected(ClientError::not_found("attachment"));
  }
  const Attachment attachment = message.body.attachments[index];

  auto download = temp_path(client, "dl");
  if (!download) return std::unexpected(download.error());
  const RemoveOnExit remove_download(*download);
  // The signed message announces the plaintext size: a blob the relay makes longer than any
  // envelope of that size stops at that point.
  const uint64_t longest = longest_envelope_length(attachment.size, 1);
  if (auto fetched = download_blob(client, attachment.blob_id, *download, {}, longest); !fetched) {
    return std::unexpected(fetched.error());
  }
  auto key = attachment_key(attachment);
  if (!key) return std::unexpected(key.error());
  // The sender's verified state; a contact whose identity changed or broke is refused.
  auto sender = client.identity_of(message.from_account);
  if (!sender) return std::unexpected(sender.error());

  // Every device of the log, revoked and expired ones included: what matters is that the
  // device which sent the message signed the file, at the time it did.
  const SignerDirectory directory = trusted_signers(std::span(sender->get(), 1), /*all_devices=*/true,
                                                    static_cast<int64_t>(unix_now()));
  auto opened = decrypt_to_file(client, *download, destination, *key,
                                signer_of_device(directory, message.from_device));
  if (!opened) return std::unexpected(opened.error());
  if (opened->metadata.kind != ContentKind::File) {
    std::error_code ignored;
    std::filesystem::remove(destination, ignored);
    return std::unexpected(ClientError::invalid_input("unexpected content kind"));
  }
  return opened->plaintext_len;
}

}  // namespace vova::client
