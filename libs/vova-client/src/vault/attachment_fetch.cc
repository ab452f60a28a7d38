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

// The sender's verified state: the own log for this account, else the contact's log as a
// fresh check leaves it. A contact whose identity changed or whose log broke is refused,
// as is one without a log that verifies.
ClientResult<AccountState> sender_account_state(Client& client, const std::string& account_id) {
  if (account_id == client.state().account_id) return client.own_identity();
  auto refreshed = client.refresh_contact(account_id);
  if (!refreshed) return std::unexpected(refreshed.error());
  const bool trusted =
      refreshed->state == TrustState::kVerified || refreshed->state == TrustState::kUnverified;
  if (!trusted || !refreshed->account) {
    return std::unexpected(ClientError::needs_reverification(account_id));
  }
  return std::move(*refreshed->account);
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
  auto sender = sender_account_state(client, message.from_account);
  if (!sender) return std::unexpected(sender.error());

  // Every device of the log, revoked and expired ones included: what matters is that the
  // device which sent the message signed the file, at the time it did.
  const SignerDirectory directory = trusted_signers(std::span(&*sender, 1), /*all_devices=*/true,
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
