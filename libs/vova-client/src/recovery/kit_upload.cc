#include <algorithm>

#include "recovery/recovery_flow_seams.h"
#include "vova/client/common/base64.h"
#include "vova/client/keystore/device_keys.h"
#include "vova/client/recovery/recovery.h"

namespace vova::client {
namespace {

// Backups are sealed to the strongest suite the device holds.
ClientResult<void> record_backup_key(Client& client, const RecoverySecret& secret,
                                     const StateSaver& save) {
  const std::vector<SuiteId> suites = held_suites(client.secrets());
  auto backup = backup_kem_keypair(secret, *std::ranges::max_element(suites));
  if (!backup) return std::unexpected(backup.error());
  client.state().recovery_backup_pk = base64url_encode(backup->public_key().to_bytes());
  client.state().recovery_acknowledged = false;
  return save(client);
}

}  // namespace

ClientResult<SecretText> upload_recovery_kit_saving(Client& client, const StateSaver& save) {
  if (!client.secrets().aik) return std::unexpected(ClientError::not_manager());
  auto secret = new_recovery_secret();
  if (!secret) return std::unexpected(secret.error());

  Kit kit;
  kit.account_id = secret_text(client.state().account_id);
  kit.username = secret_text(client.state().username);
  kit.aik = *client.secrets().aik;
  kit.aik_suite = client.secrets().aik_suite;
  auto sealed = seal_kit(*secret, kit);
  if (!sealed) return std::unexpected(sealed.error());
  auto auth = recovery_auth_key(*secret);
  if (!auth) return std::unexpected(auth.error());

  const nlohmann::json body = {{"auth", base64url_encode(*auth)},
                               {"kit", base64url_encode(*sealed)}};
  if (auto stored = client.api().put_json("/recovery/kit", body); !stored) {
    return std::unexpected(stored.error());
  }

  // The server holds the new kit from here on, so the code shown before is void. Whatever
  // fails now, the saved state must not keep claiming a code the user has saved.
  if (auto recorded = record_backup_key(client, *secret, save); !recorded) {
    client.state().recovery_acknowledged = false;
    (void)save(client);
    return std::unexpected(recorded.error());
  }
  return format_recovery_code(*secret);
}

ClientResult<SecretText> upload_recovery_kit(Client& client) {
  return upload_recovery_kit_saving(client, save_state);
}

ClientResult<void> acknowledge_recovery(Client& client) {
  client.state().recovery_acknowledged = true;
  return save_state(client);
}

}  // namespace vova::client
