// The account's devices: the server's list checked against the verified identity log,
// and the revocation of another device of the account.
#include <set>
#include <string>

#include "command_groups.h"
#include "vova/client/api/server_records.h"
#include "vova/client/api/vault_object.h"
#include "vova/client/api/unix_time.h"
#include "vova/client/identity/log_entry.h"
#include "vova/client/identity/revocation.h"
#include "vova/client/keystore/device_keys.h"
#include "vova/client/vault/cloud_rekey.h"
#include "vova/desktop/args.h"
#include "vova/desktop/user_error_text.h"

namespace vova::desktop {
namespace {

using client::Client;
using client::ClientError;
using client::ClientResult;

// The log decides: a device it revoked is revoked, one it does not know is unverified,
// whatever the server says.
std::string checked_status(const client::DeviceInfo& row, const client::AccountState& identity) {
  // Revocation is checked first, so an id that the log revoked reads revoked even if it is also
  // among its devices. Only a known, unrevoked device keeps the server's status.
  if (identity.revoked.contains(row.id)) return "revoked";
  if (!identity.devices.contains(row.id)) return "unverified";
  return row.status;
}

// Needs a session, then the own identity, then the server's device list, and returns at the first
// failure. Each row's status is replaced before it is turned into JSON.
CommandResult devices(Client& client, const Json&) {
  if (auto session = client.ensure_session(); !session) return failed(session.error());
  auto identity = client.own_identity();
  if (!identity) return failed(identity.error());
  auto rows = client.api().get_list("/devices", client::read_device_info_list);
  if (!rows) return failed(rows.error());
  Json reply = Json::array();
  for (client::DeviceInfo& row : *rows) {
    row.status = checked_status(row, *identity);
    reply.push_back(client::to_value(row));
  }
  return reply;
}

// Signs the revocation into the own log. Once posted it is final.
ClientResult<void> revoke_in_identity_log(Client& client, const std::string& id, uint8_t reason) {
  // The account signing key comes from the stored secrets. own_log_under checks it against the
  // verified identity before anything is signed.
  auto aik = client::aik_signing_key(client.secrets());
  if (!aik) return std::unexpected(aik.error());
  auto own = own_log_under(client, *aik);
  if (!own) return std::unexpected(own.error());
  auto cert = own->account.devices.find(id);
  // Only a device with a certificate in the verified log can be revoked; any other id gives
  // not_found with that id.
  if (cert == own->account.devices.end()) return std::unexpected(ClientError::not_found(id));
  // One timestamp serves both the revocation and the log entry that carries it.
  const uint64_t now = client::unix_now();
  auto revocation = client::issue_revocation(*aik, cert->second, reason, now);
  if (!revocation) return std::unexpected(revocation.error());
  return append_own_log(client, own->log, *aik,
                        client::LogEvent{client::LogEvent::DeviceRevoked{std::move(*revocation)}}, now);
}

CommandResult revoke_device(Client& client, const Json& args) {
  auto id = arg_str(args, "id");
  if (!id) return std::unexpected(id.error());
  // A missing reason counts as "lost" before it is turned into a revocation reason code.
  const std::string reason = arg_opt_str(args, "reason").value_or("lost");
  if (auto session = client.ensure_session(); !session) return failed(session.error());
  // A device cannot revoke itself; the id is compared with this client's own device id.
  if (*id == client.state().device_id) {
    return failed(ClientError::invalid_input("cannot revoke the current device from itself"));
  }
  // Checking the signing key first lets a missing key fail before the vault is listed or anything
  // is posted.
  if (auto aik = client::aik_signing_key(client.secrets()); !aik) return failed(aik.error());
  // The objects that exist before the revocation may carry metadata the revoked device
  // signed; their re-keying accepts it.
  auto listed = client.api().get_typed("/vault");
  if (!listed) return failed(listed.error());
  std::set<std::string> ids;
  // Only these ids are handed to rewrap_cloud_vault after the revocation.
  for (const client::VaultObject& object : *listed) ids.insert(object.id);

  if (auto revoked = revoke_in_identity_log(client, *id, client::revocation_reason_from_text(reason));
      !revoked) {
    return failed(revoked.error());
  }
  // The event is recorded and saved before rewrapping. If the rewrap then fails, the revocation is
  // already posted and saved.
  client::push_security_event(client.state(), "device_revoked", "Device " + *id + " was revoked.");
  if (auto saved = client::save_state(client); !saved) return failed(saved.error());
  auto rekeyed = client::rewrap_cloud_vault(client, ids);
  if (!rekeyed) return failed(rekeyed.error());
  // The reply reports the rewrap result, which is 2 in the device test for two filed objects.
  return Json{{"rewrapped", *rekeyed}};
}

}  // namespace

ClientResult<client::OwnIdentity> own_log_under(Client& client, const HybridSigningKey& aik) {
  auto own = client.verify_own_identity();
  if (!own) return std::unexpected(own.error());
  // Compares the verifying half of the given key with the account key in the verified log, and
  // asks for reverification rather than signing on a mismatch.
  if (aik.verifying_key() != own->account.aik) {
    return std::unexpected(ClientError::needs_reverification("account key does not match identity"));
  }
  return own;
}

ClientResult<void> append_own_log(Client& client, const client::IdentityLog& log,
                                  const HybridSigningKey& aik, client::LogEvent event, uint64_t now) {
  // The entry is signed on top of `log`, the log as it was just verified, and is posted as a
  // one-element array.
  auto entry = client::sign_log_entry(log, aik, std::move(event), now);
  if (!entry) return std::unexpected(entry.error());
  auto encoded = entry->encode();
  if (!encoded) return std::unexpected(ClientError(encoded.error()));
  const Bytes entries[] = {std::move(*encoded)};
  if (auto posted = client.api().post_identity_log(entries); !posted) {
    return std::unexpected(posted.error());
  }
  // The own identity is fetched again after posting. A failure here makes the result an error even
  // though the entry is already posted.
  if (auto again = client.own_identity(); !again) return std::unexpected(again.error());
  return {};
}

// Registered in the account command table, so both commands run only while an account is unlocked.
void add_device_commands(CommandSet& set) {
  set.account_commands["devices"] = devices;
  set.account_commands["revoke_device"] = revoke_device;
}

}  // namespace vova::desktop
