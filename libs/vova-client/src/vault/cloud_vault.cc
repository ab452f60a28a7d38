/*
 * Files and fetches entries of the account's cloud vault, and makes backups as vault entries. Each
 * entry pairs an uploaded blob with metadata that is sealed for the same recipient keys as the
 * blob. cloud_upload seals the file, uploads it and then posts the sealed metadata. backup_create
 * seals a backup for the devices plus the recovery key, writes it to a temp file, uploads it and
 * files it the same way. cloud_list and cloud_download open each entry's metadata with a lookup
 * built from the own identity's active devices, so any entry signed by another device is refused.
 * Every public operation first makes sure a session exists.
 */
#include "vova/client/vault/cloud_vault.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#include "identity/hex_text.h"
#include "cloud_entry_helpers.h"
#include "downloaded_content.h"
#include "sealing_upload.h"
#include "vova/client/api/backup.h"
#include "vova/client/api/path_segment.h"
#include "vova/client/api/unix_time.h"
#include "vova/client/api/vault_object.h"
#include "vova/client/common/base64.h"
#include "vova/client/keystore/client_checks.h"
#include "vova/client/keystore/own_keys.h"
#include "vova/client/vault/account_files.h"
#include "vova/client/vault/blob_download.h"
#include "vova/client/vault/blob_upload.h"
#include "vova/client/vault/cloud_meta.h"
#include "vova/client/vault/file_naming.h"
#include "vova/client/vault/seal_file.h"
#include "vova/envelope/file_io.h"

namespace vova::client {
namespace {

// The folder that backup_create files its entries under; rows of backups list it as their folder.
constexpr std::string_view kBackupFolder = ".vozero-backups";

// The id is passed through path_segment before it is joined to the path, so the request carries
// only the segment form of a caller's id.
std::string vault_path(std::string_view id) { return "/vault/" + path_segment(id); }

// Signers of cloud entries: the active devices of the own verified identity only.
ClientResult<SignerDirectory> own_active_signers(Client& client) {
  auto own = client.own_identity();
  if (!own) return std::unexpected(own.error());
  return trusted_signers(std::span(&*own, 1), false, static_cast<int64_t>(unix_now()));
}

// Uploads the sealed content at `temp`, which is deleted afterwards whatever the outcome.
ClientResult<std::string> upload_sealed(Client& client, const std::filesystem::path& temp,
                                        std::string_view purpose) {
  auto blob = upload_blob(client, temp, purpose);
  remove_quietly(temp);
  return blob;
}

// Seals the metadata for the content's recipients and files the entry for the blob.
ClientResult<std::string> file_entry(Client& client, const std::string& blob, const CloudMeta& meta,
                                     const std::vector<HybridKemPublicKey>& recipients) {
  // The metadata is serialized to JSON and sealed as VaultMeta bytes for the given recipients,
  // which cloud_upload and backup_create pass as the same list they sealed the content for.
  const std::string text = to_json(meta);
  auto sealed = seal_object(client, ContentKind::VaultMeta, recipients,
                            ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  if (!sealed) return std::unexpected(sealed.error());
  auto reply = client.api().post_json("/vault", {{"blob_id", blob}, {"enc_meta", base64url_encode(*sealed)}});
  if (!reply) return std::unexpected(reply.error());
  // If the reply is not an object or has no string "id", the call still succeeds, and its result
  // is an empty string.
  auto id = reply->is_object() ? reply->find("id") : reply->end();
  return reply->is_object() && id != reply->end() && id->is_string() ? id->get<std::string>() : std::string();
}

}  // namespace

ClientResult<nlohmann::json> cloud_list(Client& client) {
  if (auto session = client.ensure_session(); !session) return std::unexpected(session.error());
  auto signers = own_active_signers(client);
  if (!signers) return std::unexpected(signers.error());
  auto objects = client.api().get_typed("/vault");
  if (!objects) return std::unexpected(objects.error());
  const SignerLookup lookup = directory_lookup(*signers);
  nlohmann::json rows = nlohmann::json::array();
  // An entry whose metadata this device cannot open only because it is not a recipient is skipped
  // without a trace. Any other failure, such as a signer that was revoked, hides the entry and
  // records a security event. The list can therefore be shorter than the server's.
  for (const VaultObject& object : *objects) {
    auto opened = open_cloud_meta(client, object.enc_meta, lookup);
    if (opened) {
      rows.push_back(CloudListRow::to_value(object, opened->meta));
    } else if (!is_not_recipient(opened.error())) {
      push_security_event(client.state(), "vault_meta_rejected",
                          "A cloud vault entry failed authentication and is hidden.");
    }
  }
  return rows;
}

ClientResult<std::string> cloud_upload(Client& client, const std::filesystem::path& path,
                                       std::string_view folder, const std::vector<std::string>& tags) {
  const SuiteId suite = default_file_suite(client.state());
  // This check comes before the session and any upload, so a file from inside the account folder
  // never leaves the device.
  if (is_inside_account_dir(client, path)) {
    return std::unexpected(ClientError::invalid_input("this file was shared with saving disabled"));
  }
  if (auto session = client.ensure_session(); !session) return std::unexpected(session.error());
  // Recipients are the account's devices for the chosen suite. The same list seals both the
  // content and the metadata.
  auto recipients = client.recipient_devices({}, suite);
  if (!recipients) return std::unexpected(recipients.error());
  auto seal = FileSeal::prepare(client, path, *recipients, suite);
  if (!seal) return std::unexpected(seal.error());
  auto uploaded = seal_and_upload(client, *seal, "vault");
  if (!uploaded) return std::unexpected(uploaded.error());
  // The size is what was sealed, not a second look at a file that may have changed since.
  CloudMeta meta{.name = display_file_name(path),
                 .folder = without_outer_slashes(folder),
                 .tags = tags,
                 .size = uploaded->sealed.plaintext_len,
                 .mime = std::nullopt,
                 .object_id = lower_hex(uploaded->sealed.envelope_id)};
  // The folder has already lost its outer slashes, so "/work/2026/" is filed as "work/2026". The
  // MIME type is set only here because it is derived from the display name set above.
  meta.mime = mime_for_path(meta.name);
  return file_entry(client, uploaded->blob_id, meta, *recipients);
}

ClientResult<uint64_t> cloud_download(Client& client, std::string_view id,
                                      const std::filesystem::path& destination) {
  // The destination is checked before any network call, so a refused path costs no download.
  if (auto refused = refuse_output_in_account_dir(client, destination); !refused) {
    return std::unexpected(refused.error());
  }
  if (auto session = client.ensure_session(); !session) return std::unexpected(session.error());
  auto object = client.api().get_list(vault_path(id), [](std::string_view body) {
    return read_json_document<VaultObject>(body);
  });
  if (!object) return std::unexpected(object.error());
  auto signers = own_active_signers(client);
  if (!signers) return std::unexpected(signers.error());
  const SignerLookup lookup = directory_lookup(*signers);
  // The metadata must open with the own active signers before any content is fetched.
  // download_and_open also gets the metadata and lookup, and refuses content that does not match
  // them.
  auto meta = open_cloud_meta(client, object->enc_meta, lookup);
  if (!meta) return std::unexpected(meta.error());
  return download_and_open(client, object->blob_id, destination, meta->meta, lookup);
}

// Removes the server entry by id only; no metadata is opened and no signer is checked.
ClientResult<void> cloud_delete(Client& client, std::string_view id) {
  if (auto session = client.ensure_session(); !session) return std::unexpected(session.error());
  auto deleted = client.api().delete_json(vault_path(id));
  if (!deleted) return std::unexpected(deleted.error());
  return {};
}

ClientResult<std::string> backup_create(Client& client) {
  if (auto session = client.ensure_session(); !session) return std::unexpected(session.error());
  // A backup needs a recovery backup public key recorded in the state as base64url. Without one,
  // nothing is sealed or uploaded.
  const std::optional<std::string>& recorded = client.state().recovery_backup_pk;
  if (!recorded) return std::unexpected(ClientError::invalid_input("no recovery key configured"));
  auto key_bytes = base64url_decode(*recorded);
  if (!key_bytes) return std::unexpected(ClientError::invalid_input("backup key"));
  // The key is parsed by its byte length, and its suite then selects which device keys become
  // recipients, so all recipients share that suite.
  auto backup_key = parse_kem_public_key_by_length(*key_bytes);
  if (!backup_key) return std::unexpected(backup_key.error());
  auto recipients = client.recipient_devices({}, backup_key->suite());
  if (!recipients) return std::unexpected(recipients.error());
  // The recovery key is added as one more recipient, so the backup opens with the key derived from
  // the recovery secret alone.
  recipients->push_back(std::move(*backup_key));

  auto sealed = seal_backup(client, *recipients);
  if (!sealed) return std::unexpected(sealed.error());
  auto temp = temp_path(client, "backup");
  if (!temp) return std::unexpected(temp.error());
  {
    std::ofstream out(*temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(sealed->envelope.data()),
              static_cast<std::streamsize>(sealed->envelope.size()));
    out.close();
    // The stream state is checked after close, so a failed final flush also counts. The partial
    // temp file is removed, and EIO stands in when errno is zero.
    if (!out) {
      remove_quietly(*temp);
      return std::unexpected(ClientError::io_from_errno(errno != 0 ? errno : EIO));
    }
  }
  // upload_sealed removes the temp file whether or not the upload succeeds, so no later return
  // leaves it behind.
  auto blob = upload_sealed(client, *temp, "backup");
  if (!blob) return std::unexpected(blob.error());
  // The header is read back from the in-memory envelope only to get its envelope id for object_id.
  auto header = read_header(sealed->envelope, client.accepted_suites());
  if (!header) return std::unexpected(header.error());
  // The name carries the Unix time of creation. The size is the payload size, which matches the
  // plaintext that the recovery key opens.
  const CloudMeta meta{.name = "Vozero backup " + std::to_string(unix_now()),
                       .folder = std::string(kBackupFolder),
                       .tags = {"backup"},
                       .size = sealed->payload_size,
                       .mime = std::nullopt,
                       .object_id = lower_hex(header->prefix.envelope_id)};
  return file_entry(client, *blob, meta, *recipients);
}

}  // namespace vova::client
