/*
 * Builds a backup from the client's state and seals it. make_backup_payload copies the contacts
 * and conversations maps and stamps them with the given time; the vault is not copied. seal_backup
 * stamps the payload with the current Unix time and serializes it to secret JSON. It seals the
 * JSON as a Backup-kind object named kBackupName, in kFileChunkSize chunks, for the given
 * recipients.
 */
#include "vova/client/api/backup.h"

#include "vova/client/keystore/own_keys.h"
#include "vova/client/api/unix_time.h"

namespace vova::client {

BackupPayload make_backup_payload(const State& state, int64_t now) {
  BackupPayload payload;
  payload.created_at = now;
  payload.contacts = state.contacts;
  payload.conversations = state.conversations;
  return payload;
}

ClientResult<SealedBackup> seal_backup(const Client& client,
                                       const std::vector<HybridKemPublicKey>& recipients) {
  const SecretText text =
      to_secret_json(make_backup_payload(client.state(), static_cast<int64_t>(unix_now())));
  const ObjectSealing sealing{
      .kind = ContentKind::Backup, .name = std::string(kBackupName), .chunk_size = kFileChunkSize};
  auto envelope = seal_object(client, sealing, recipients, as_bytes(text));
  if (!envelope) return std::unexpected(envelope.error());
  // payload_size is the JSON plaintext length in bytes, not the envelope's.
  return SealedBackup{std::move(*envelope), text.size()};
}

}  // namespace vova::client
