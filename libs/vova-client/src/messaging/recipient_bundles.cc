/*
 * Works out which devices of a list of accounts can receive a message at one suite, returning
 * verified prekey public keys and device addresses in matching order. fetch_bundles reads the
 * clock once, then gets each account's identity and server bundle rows. It hands both to
 * collect_bundles, which walks the account's active device certificates. A device is kept only if
 * its row has a prekey that decodes, has the asked suite and verifies under the certificate's key.
 * Other devices are counted in skipped instead of failing the call, but a contact left with no
 * reachable device fails it.
 */
#include "vova/client/messaging/recipient_bundles.h"

#include <algorithm>

#include "vova/client/api/path_segment.h"
#include "vova/client/api/unix_time.h"
#include "vova/client/common/base64.h"
#include "vova/client/identity/signed_prekey.h"

namespace vova::client {
namespace {

// The prekey key a row offers for the device, or none when anything about it is off.
std::optional<HybridKemPublicKey> usable_prekey(const DeviceCert& cert, const SuiteKeySet& keys,
                                                std::span<const DeviceBundle> rows, SuiteId suite,
                                                int64_t now) {
  // Only the first row with this device id is looked at; a later valid row for the same device is
  // ignored.
  auto row = std::ranges::find(rows, cert.device_id, &DeviceBundle::device_id);
  if (row == rows.end() || !row->prekey) return std::nullopt;
  auto bytes = base64url_decode(*row->prekey);
  if (!bytes) return std::nullopt;
  auto prekey = SignedPrekey::decode(*bytes);
  if (!prekey || prekey->public_key.suite() != suite) return std::nullopt;
  // The check covers the certificate's verifying key, the device id and the time. The tests accept
  // an expiry equal to now and reject now - 1.
  if (!prekey->verify(keys.verifying_key, cert.device_id, now)) return std::nullopt;
  return prekey->public_key;
}

// GET of the account's bundle rows; a 404 for the own account means it has none.
ClientResult<std::vector<DeviceBundle>> bundle_rows(Client& client, const std::string& account_id,
                                                    SuiteId suite) {
  const std::string path =
      "/accounts/" + path_segment(account_id) + "/bundle?suite=" + std::to_string(suite);
  auto rows = client.api().get_list(path, read_device_bundle_list);
  // A 404 becomes an empty list only for the caller's own account; for any other account it stays
  // an error.
  if (!rows && rows.error().kind() == ClientErrorKind::Server && rows.error().status() == 404 &&
      account_id == client.state().account_id) {
    return std::vector<DeviceBundle>{};
  }
  return rows;
}

}  // namespace

void collect_bundles(const AccountState& account, std::span<const DeviceBundle> rows,
                     SuiteId suite, std::string_view own_device_id, int64_t now,
                     RecipientBundles& out) {
  for (const DeviceCert* cert : account.active_devices(now)) {
    // This device is passed over without counting, so it is neither reached nor added to skipped.
    if (cert->device_id == own_device_id) continue;
    const SuiteKeySet* keys = cert->keys_for_suite(suite);
    auto key = keys == nullptr ? std::nullopt : usable_prekey(*cert, *keys, rows, suite, now);
    if (!key) {
      out.skipped += 1;
      continue;
    }
    // keys and addresses are pushed together, so keys[i] always belongs to addresses[i].
    out.keys.push_back(std::move(*key));
    out.addresses.push_back({account.account_id, cert->device_id});
  }
}

ClientResult<RecipientBundles> fetch_bundles(Client& client, std::span<const std::string> accounts,
                                             SuiteId suite) {
  // One reading serves every validity and expiry test of the call.
  const auto now = static_cast<int64_t>(unix_now());
  RecipientBundles out;
  for (const std::string& account_id : accounts) {
    auto identity = client.identity_of(account_id);
    if (!identity) return std::unexpected(identity.error());
    auto rows = bundle_rows(client, account_id, suite);
    if (!rows) return std::unexpected(rows.error());
    // The own account may end with no address at all, for instance when this is its only device,
    // so only other accounts are checked below.
    const bool own = account_id == client.state().account_id;
    const size_t before = out.addresses.size();
    collect_bundles(**identity, *rows, suite, own ? client.state().device_id : std::string(), now,
                    out);
    // Compares the address count before and after, so that only addresses added for this account
    // decide the check.
    if (!own && out.addresses.size() == before) {
      const std::string level(suite_level_name(suite));
      return std::unexpected(ClientError::invalid_input(
          "no reachable device for " + account_id + " at the " + level + " level (no valid " +
          level + " prekeys); try again later"));
    }
  }
  return out;
}

}  // namespace vova::client
