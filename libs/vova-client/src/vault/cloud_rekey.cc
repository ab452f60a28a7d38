/*
 * Re-seals every cloud vault entry for the account's current active devices. rewrap_cloud_vault
 * builds a table of own-device KEM keys per suite and two signer directories, active devices only
 * and all devices, then lists /vault and hands each entry to rekey_entry. rekey_entry opens the
 * metadata, downloads the blob into a working file, and re-keys it into a second working file. It
 * then builds the new metadata envelope, uploads the new blob and puts both under the same entry
 * id. Entries that fail authentication or verification, or that have no recipients for their
 * suite, are skipped with a "vault_rewrap_skipped" security event; other errors end the run. The
 * state is saved at the end, which persists those events.
 */
#include "vova/client/vault/cloud_rekey.h"

#include <map>
#include <span>
#include <system_error>
#include <vector>

#include "cloud_entry_helpers.h"
#include "vova/client/api/path_segment.h"
#include "vova/client/api/unix_time.h"
#include "vova/client/api/vault_object.h"
#include "vova/client/common/base64.h"
#include "vova/client/keystore/client_checks.h"
#include "vova/client/keystore/own_keys.h"
#include "vova/client/vault/account_files.h"
#include "vova/client/vault/blob_download.h"
#include "vova/client/vault/blob_rekey.h"
#include "vova/client/vault/blob_upload.h"
#include "vova/client/vault/cloud_meta.h"
#include "vova/envelope/file_io.h"
#include "vova/envelope/header.h"
#include "vova/envelope/rewrap.h"
#include "vova/envelope/seal.h"

namespace vova::client {
namespace {

// The own active devices of each suite; a suite none of them holds has no entry.
using RecipientTable = std::map<SuiteId, std::vector<HybridKemPublicKey>>;

// The event kind the skip helpers record; the tests filter security events on this text.
constexpr std::string_view kSkippedEvent = "vault_rewrap_skipped";

RecipientTable recipient_table(Client& client) {
  RecipientTable table;
  // A failed or empty lookup leaves its suite out of the table, so entries of that suite are
  // skipped later instead of failing the run.
  for (SuiteId suite : {kSuiteBase, kSuiteStrong, kSuiteUltra}) {
    auto devices = client.recipient_devices({}, suite);
    if (devices && !devices->empty()) table.emplace(suite, std::move(*devices));
  }
  return table;
}

// Events go into the client state only; they reach disk through the save at the end of
// rewrap_cloud_vault.
void skip(Client& client, std::string detail) {
  push_security_event(client.state(), std::string(kSkippedEvent), std::move(detail));
}

void skip_unauthentic(Client& client) {
  skip(client, "A cloud vault entry failed authentication during re-keying.");
}

void skip_unverified(Client& client, const CloudMeta& meta) {
  skip(client, "Cloud vault item \"" + meta.name + "\" failed verification during re-keying.");
}

void skip_unsupported(Client& client, const CloudMeta& meta, SuiteId suite) {
  skip(client, "Cloud vault item \"" + meta.name + "\" could not be re-keyed: no active device supports its " +
                   std::string(suite_level_name(suite)) + " level.");
}

// Removes the working file however the entry's handling ends.
class WorkingFile {
 public:
  explicit WorkingFile(std::filesystem::path path) : path_(std::move(path)) {}
  WorkingFile(const WorkingFile&) = delete;
  WorkingFile& operator=(const WorkingFile&) = delete;
  // Copying is deleted, so each working file has one owner and is removed once.
  ~WorkingFile() { remove_quietly(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The suite of the downloaded content. An unreadable header counts as suite 1: the entry
// then fails its verification and is skipped there.
ClientResult<SuiteId> content_suite(const Client& client, const std::filesystem::path& path) {
  auto reader = FileReader::open(path);
  if (!reader) return std::unexpected(reader.error());
  // Failing to open the file is an error; only an unreadable header falls back to kSuiteBase.
  auto header = read_envelope_header(*reader, client.accepted_suites());
  return header ? header->prefix.suite : kSuiteBase;
}

struct MetaEnvelope {
  Bytes bytes;
  SuiteId suite = 0;
  std::vector<Digest48> recipients;
};

// The metadata envelope as filed; it opened a moment ago, so failures here are faults.
ClientResult<MetaEnvelope> meta_envelope(const Client& client, std::string_view enc_meta) {
  // The filed bytes are decoded again because open_cloud_meta returns only the meta and its
  // signer.
  auto bytes = base64url_decode(enc_meta);
  if (!bytes) return std::unexpected(ClientError::invalid_input("meta"));
  auto header = read_header(*bytes, client.accepted_suites());
  if (!header) return std::unexpected(header.error());
  return MetaEnvelope{std::move(*bytes), header->prefix.suite, header->recipient_fingerprints()};
}

ClientResult<Bytes> rewrap_meta(const Client& client, const MetaEnvelope& meta,
                                const std::vector<HybridKemPublicKey>& recipients) {
  // Readdressing needs this device's own KEM key among the filed envelope's recipients.
  auto key = own_kem_key_for(client, meta.recipients);
  if (!key) return std::unexpected(key.error());
  Bytes out;
  // rewrap_envelope writes the readdressed envelope into `out`.
  auto rewrapped = rewrap_envelope(meta.bytes, out, key->key, client.accepted_suites(), recipients);
  if (!rewrapped) return std::unexpected(rewrapped.error());
  return out;
}

ClientResult<Bytes> seal_meta(const Client& client, const CloudMeta& meta,
                              const std::vector<HybridKemPublicKey>& recipients) {
  // A fresh envelope of kind VaultMeta built from the meta's JSON text and sealed here, so this
  // device becomes its signer.
  const std::string text = to_json(meta);
  return seal_object(client, ContentKind::VaultMeta, recipients,
                     ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// The entry's new metadata envelope: the filed one readdressed while the content and the
// metadata keep active signers, else a new one signed here (naming the new content id
// after a re-encryption). None when the entry is skipped.
ClientResult<std::optional<Bytes>> new_meta_envelope(Client& client, const VaultObject& object,
                                                     const OpenedCloudMeta& opened,
                                                     const std::optional<std::string>& new_id,
                                                     const SignerDirectory& active,
                                                     const RecipientTable& table,
                                                     const std::vector<HybridKemPublicKey>& recipients) {
  // A fresh seal is needed when the content got a new id, or when the filed signer is no longer
  // active; it uses the content suite's recipients.
  if (new_id || !active.contains(opened.signer)) {
    CloudMeta updated = opened.meta;
    if (new_id) updated.object_id = *new_id;
    auto sealed = seal_meta(client, updated, recipients);
    if (!sealed) return std::unexpected(sealed.error());
    return std::move(*sealed);
  }
  auto filed = meta_envelope(client, object.enc_meta);
  if (!filed) return std::unexpected(filed.error());
  // The metadata keeps its own suite, which may be one no active device holds: that entry
  // is skipped, not the rest of the vault.
  auto meta_recipients = table.find(filed->suite);
  // Only reached when the meta is kept. Its own suite may differ from the content's, so it has its
  // own lookup.
  if (meta_recipients == table.end()) {
    skip_unsupported(client, opened.meta, filed->suite);
    return std::nullopt;
  }
  auto rewrapped = rewrap_meta(client, *filed, meta_recipients->second);
  if (!rewrapped) return std::unexpected(rewrapped.error());
  return std::move(*rewrapped);
}

// Re-keys one entry: true once it is filed anew, false when it was skipped. An error ends
// the whole run.
ClientResult<bool> rekey_entry(Client& client, const VaultObject& object, const SignerDirectory& signers,
                               const SignerDirectory& active, const RecipientTable& table) {
  // `signers` holds all devices for entries listed before a revocation, and only active devices
  // otherwise.
  auto opened = open_cloud_meta(client, object.enc_meta, directory_lookup(signers));
  if (!opened) {
    // An entry not addressed to this device is passed over without an event; any other opening
    // failure records one.
    if (!is_not_recipient(opened.error())) skip_unauthentic(client);
    return false;
  }
  const CloudMeta& meta = opened->meta;

  auto in_path = temp_path(client, "rw-in");
  if (!in_path) return std::unexpected(in_path.error());
  WorkingFile in(std::move(*in_path));
  // The largest envelope length for the announced plaintext size and the most recipients, passed
  // to download_blob.
  const uint64_t longest = longest_envelope_length(meta.size, kMaxRecipients);
  if (auto fetched = download_blob(client, object.blob_id, in.path(), {}, longest); !fetched) {
    return std::unexpected(fetched.error());
  }
  // The content's suite picks which recipients it is sealed for.
  auto suite = content_suite(client, in.path());
  if (!suite) return std::unexpected(suite.error());
  auto recipients = table.find(*suite);
  if (recipients == table.end()) {
    skip_unsupported(client, meta, *suite);
    return false;
  }

  auto out_path = temp_path(client, "rw-out");
  if (!out_path) return std::unexpected(out_path.error());
  WorkingFile out(std::move(*out_path));
  // On success the value, when present, is the new object id after a re-encryption.
  // new_meta_envelope then names that id in the metadata.
  auto rekeyed = rekey_vault_blob(client, in.path(), out.path(), meta.object_id, signers, active,
                                  recipients->second);
  // Removed as soon as the re-keyed copy exists; the later destructor finds nothing, which
  // remove_quietly tolerates.
  remove_quietly(in.path());
  // Any failure of rekey_vault_blob counts as a failed verification and skips the entry.
  if (!rekeyed) {
    skip_unverified(client, meta);
    return false;
  }

  auto new_meta = new_meta_envelope(client, object, *opened, *rekeyed, active, table, recipients->second);
  if (!new_meta) return std::unexpected(new_meta.error());
  // No envelope means new_meta_envelope already recorded the skip.
  if (!*new_meta) return false;

  auto blob = upload_blob(client, out.path(), "vault");
  if (!blob) return std::unexpected(blob.error());
  // The entry keeps its id; only its blob id and metadata are replaced.
  auto filed = client.api().put_json("/vault/" + path_segment(object.id),
                                     {{"blob_id", *blob}, {"enc_meta", base64url_encode(**new_meta)}});
  if (!filed) return std::unexpected(filed.error());
  return true;
}

}  // namespace

ClientResult<uint64_t> rewrap_cloud_vault(Client& client,
                                          const std::optional<std::set<std::string>>& listed_before) {
  if (auto session = client.ensure_session(); !session) return std::unexpected(session.error());
  const RecipientTable table = recipient_table(client);
  auto own = client.own_identity();
  if (!own) return std::unexpected(own.error());
  const int64_t now = static_cast<int64_t>(unix_now());
  // The boolean selects whether revoked devices are included: false gives the active signers, true
  // gives every device.
  const SignerDirectory active = trusted_signers(std::span(&*own, 1), false, now);
  const SignerDirectory all = trusted_signers(std::span(&*own, 1), true, now);
  auto objects = client.api().get_typed("/vault");
  if (!objects) return std::unexpected(objects.error());

  uint64_t rekeyed = 0;
  for (const VaultObject& object : *objects) {
    // Without a prior listing, every entry is checked against the active signers only.
    const bool listed = listed_before && listed_before->contains(object.id);
    auto done = rekey_entry(client, object, listed ? all : active, active, table);
    // The first error stops the run; entries re-keyed before it stay filed anew.
    if (!done) return std::unexpected(done.error());
    if (*done) ++rekeyed;
  }
  // Saved even when nothing was re-keyed, so skip events recorded during the run persist.
  if (auto saved = save_state(client); !saved) return std::unexpected(saved.error());
  return rekeyed;
}

}  // namespace vova::client
