// The message relay and what senders need around it: prekey bundles of an account's
// devices (a one-time prekey is handed out once and then gone, as on the real server),
// posting one envelope to a list of device addresses, each device's inbox with its
// acknowledgement, and the grants that let the recipients of a message fetch its files.
#include <algorithm>
#include <charconv>

#include "service_state.h"
#include "vova/client/common/base64.h"
#include "vova/client/common/uuid.h"
#include "vova/client/messaging/message_envelope_limit.h"

namespace vova::test_server {
namespace {

// What one request may carry, as the client batches by.
constexpr size_t kMaxAddresses = 1000;
constexpr int64_t kMaxInboxLimit = 200;

// Parses the whole text as a base-10 integer: an empty text, trailing characters (so "12a" fails)
// or a value that overflows int64_t all give none.
std::optional<int64_t> decimal(std::string_view text) {
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A member that is an integer or null; false when it is neither.
bool optional_integer(const nlohmann::json& body, const char* name, std::optional<int64_t>& out) {
  auto found = body.find(name);
  // A missing or null member leaves out untouched and counts as valid, so callers keep whatever
  // default out already holds.
  if (found == body.end() || found->is_null()) return true;
  // A non-integer number such as 1.5, or a text, is rejected rather than converted.
  if (!found->is_number_integer()) return false;
  out = found->get<int64_t>();
  return true;
}

// The texts of an array member; none when it is no array of texts.
std::optional<std::vector<std::string>> text_list(const nlohmann::json& body, const char* name) {
  auto found = body.find(name);
  // A missing member gives none, but an empty array gives an empty list.
  if (found == body.end() || !found->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& item : *found) {
    // One non-text item rejects the whole list, not just that item.
    if (!item.is_string()) return std::nullopt;
    out.push_back(item.get<std::string>());
  }
  return out;
}

// The prekey a sender gets for a device: the oldest unexpired one-time prekey, which is
// removed, else the newest signed prekey, which stays; none when the device holds neither.
std::optional<client::SignedPrekey> take_prekey(std::map<uint64_t, client::SignedPrekey>& held,
                                                int64_t now) {
  // Keys are visited in ascending order, so the lowest-keyed usable one-time prekey is taken. A
  // prekey whose expiry equals now still counts; expired ones are skipped but left in place.
  for (auto it = held.begin(); it != held.end(); ++it) {
    if (it->second.kind != client::kOneTimePrekey || it->second.expires < now) continue;
    client::SignedPrekey taken = std::move(it->second);
    held.erase(it);
    return taken;
  }
  // Searching from the highest key finds the newest signed prekey, which is copied, not removed,
  // so every later sender can get it too.
  for (auto it = held.rbegin(); it != held.rend(); ++it) {
    if (it->second.kind == client::kSignedPrekey) return it->second;
  }
  return std::nullopt;
}

// Gives one row per active device of the account in the path, each with a prekey, or null when the
// device has none for the suite. A missing suite parameter fails parsing and gets the same 400 as
// an out-of-range one.
void bundle(ServiceState& state, const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(state.mutex);
  if (state.authorized_account(req, res) == nullptr) return;
  auto account = state.accounts.find(req.matches[1].str());
  if (account == state.accounts.end()) return reply_error(res, 404, "no such account");
  auto suite = decimal(req.get_param_value("suite"));
  if (!suite || *suite < 1 || *suite > 3) return reply_error(res, 400, "suite must be 1, 2 or 3");
  nlohmann::json rows = nlohmann::json::array();
  for (const client::DeviceCert* cert : account->second.verified->active_devices(state.now())) {
    auto& held = state.prekeys[cert->device_id][static_cast<SuiteId>(*suite)];
    auto prekey = take_prekey(held, state.now());
    // Only a removed one-time prekey changes stored state; handing out a signed prekey leaves it
    // as it was.
    if (prekey && prekey->kind == client::kOneTimePrekey) state.changed(StatePart::kPrekeys, cert->device_id);
    nlohmann::json text = nullptr;
    if (prekey) {
      auto bytes = prekey->encode();
      if (!bytes) return reply_error(res, 500, "prekey not encoded");
      text = client::base64url_encode(*bytes);
    }
    rows.push_back({{"device_id", cert->device_id}, {"prekey", text}});
  }
  reply_json(res, 200, rows);
}

// The active devices the addresses name, each once; 400 or 404 answered and none when an
// address is malformed or names an unknown account. Addresses of devices the account does
// not hold (any more) are dropped: such a device can never fetch.
std::optional<std::set<std::string>> addressed_devices(ServiceState& state,
                                                       const nlohmann::json& to,
                                                       httplib::Response& res) {
  // A missing "to" reaches here as JSON null, which is no array and so gets this 400.
  if (!to.is_array() || to.empty() || to.size() > kMaxAddresses) {
    reply_error(res, 400, "to must list 1 to 1000 device addresses");
    return std::nullopt;
  }
  // Only device ids are kept, so two addresses naming the same device give one entry.
  std::set<std::string> devices;
  for (const auto& address : to) {
    auto account_id = address.is_object() ? string_member(address, "account_id") : std::nullopt;
    auto device_id = address.is_object() ? string_member(address, "device_id") : std::nullopt;
    if (!account_id || !device_id) {
      reply_error(res, 400, "malformed device address");
      return std::nullopt;
    }
    auto account = state.accounts.find(*account_id);
    if (account == state.accounts.end()) {
      reply_error(res, 404, "no such account");
      return std::nullopt;
    }
    for (const client::DeviceCert* cert : account->second.verified->active_devices(state.now())) {
      // An address whose device is not active is passed over without error, so the set may end up
      // empty.
      if (cert->device_id == *device_id) devices.insert(*device_id);
    }
  }
  return devices;
}

// Checks run in this order: envelope size, envelope form, expires_at, wake, then addresses; the
// first failure decides the answer.
void post_message(ServiceState& state, const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(state.mutex);
  const client::DeviceCert* cert = nullptr;
  ServiceAccount* sender = state.authorized_account(req, res, &cert);
  if (sender == nullptr) return;
  auto body = json_body(req, res);
  if (!body) return;
  if (!body->is_object()) return reply_error(res, 400, "body must be an object");
  auto envelope = string_member(*body, "envelope");
  // Whatever size of request the transport lets through, the relay queues nothing longer
  // than a message anyone can send.
  if (envelope && envelope->size() > client::longest_message_envelope_text()) {
    return reply_error(res, 413, "envelope too large");
  }
  if (!envelope || envelope->empty() || !client::base64url_decode(*envelope)) {
    return reply_error(res, 400, "envelope must be base64url");
  }
  ServiceState::RelayMessage message;
  if (!optional_integer(*body, "expires_at", message.expires_at)) {
    return reply_error(res, 400, "expires_at must be an integer or null");
  }
  auto wake = string_member(*body, "wake");
  if (!wake) return reply_error(res, 400, "wake must be a text");
  auto to = body->find("to");
  auto devices = addressed_devices(state, to == body->end() ? nlohmann::json() : *to, res);
  if (!devices) return;
  auto id = client::new_random_uuid();
  if (!id) return reply_error(res, 500, "no message id");
  message.id = *id;
  message.sender_account = sender->id;
  message.sender_device = cert->device_id;
  message.envelope = std::move(*envelope);
  message.created_at = state.now();
  message.wake = std::move(*wake);
  message.pending = std::move(*devices);
  // With no reachable device nothing is queued, yet the reply still carries a fresh message id
  // with delivered 0.
  const size_t delivered = message.pending.size();
  if (delivered > 0) {
    // The key is built from the number before the increment on the next line, so it names the slot
    // this message takes.
    state.changed(StatePart::kRelay, relay_key(state.next_relay_number));
    state.relay.emplace(state.next_relay_number++, std::move(message));
  }
  reply_json(res, 200, {{"delivered", delivered}, {"message_id", *id}});
}

// A null expires_at never expires. Expiry at exactly now already counts here, unlike the strict
// check in take_prekey.
bool expired(const ServiceState::RelayMessage& message, int64_t now) {
  return message.expires_at && *message.expires_at <= now;
}

void inbox(ServiceState& state, const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(state.mutex);
  const client::DeviceCert* cert = nullptr;
  if (state.authorized_account(req, res, &cert) == nullptr) return;
  auto limit = decimal(req.get_param_value("limit"));
  // A limit above 200 is refused, not clamped.
  if (!limit || *limit < 1 || *limit > kMaxInboxLimit) {
    return reply_error(res, 400, "limit must be 1 to 200");
  }
  // Expired messages are purged for every device, not only the caller, and each removal is
  // recorded as a change.
  std::erase_if(state.relay, [&](const auto& entry) {
    if (!expired(entry.second, state.now())) return false;
    state.changed(StatePart::kRelay, relay_key(entry.first));
    return true;
  });
  nlohmann::json items = nlohmann::json::array();
  for (const auto& [number, message] : state.relay) {
    // Checked before the device filter, so once limit items are collected the scan stops. With a
    // limit of 2 and three pending messages, the first two in relay order are returned.
    if (std::cmp_greater_equal(items.size(), *limit)) break;
    // Listing does not remove anything: a message stays in the caller's inbox until the caller
    // acknowledges it, so repeated calls return it again.
    if (!message.pending.contains(cert->device_id)) continue;
    items.push_back({{"message_id", message.id},
                     {"sender_account", message.sender_account},
                     {"sender_device", message.sender_device},
                     {"envelope", message.envelope},
                     {"created_at", message.created_at}});
  }
  reply_json(res, 200, items);
}

void acknowledge(ServiceState& state, const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(state.mutex);
  const client::DeviceCert* cert = nullptr;
  if (state.authorized_account(req, res, &cert) == nullptr) return;
  auto body = json_body(req, res);
  if (!body) return;
  auto ids = body->is_object() ? text_list(*body, "ids") : std::nullopt;
  if (!ids) return reply_error(res, 400, "ids must be a list of texts");
  // Duplicate ids collapse here; ids naming no queued message are ignored.
  const std::set<std::string> acknowledged(ids->begin(), ids->end());
  for (auto it = state.relay.begin(); it != state.relay.end();) {
    // A change is recorded only when this device was still pending for an acknowledged message.
    if (acknowledged.contains(it->second.id) && it->second.pending.erase(cert->device_id) > 0) {
      state.changed(StatePart::kRelay, relay_key(it->first));
    }
    // Every message left with no pending device is dropped here, including messages this request
    // did not name.
    it = it->second.pending.empty() ? state.relay.erase(it) : std::next(it);
  }
  // Once auth and body checks pass, the answer is an empty object whether or not any id matched.
  reply_json(res, 200, nlohmann::json::object());
}

void grant(ServiceState& state, const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(state.mutex);
  ServiceAccount* account = state.authorized_account(req, res);
  if (account == nullptr) return;
  auto blob = state.blobs.find(req.matches[1].str());
  // An unknown blob and one owned by another account get the same 404.
  if (blob == state.blobs.end() || blob->second.account_id != account->id) {
    return reply_error(res, 404, "no such blob");
  }
  auto body = json_body(req, res);
  if (!body) return;
  ServiceState::BlobGrant granted;
  auto accounts = body->is_object() ? text_list(*body, "account_ids") : std::nullopt;
  // A body that is no object yields no account list, so the short-circuit keeps optional_integer
  // from reading a non-object.
  if (!accounts || !optional_integer(*body, "expires_at", granted.expires_at)) {
    return reply_error(res, 400, "account_ids must be texts and expires_at an integer or null");
  }
  granted.account_ids = std::move(*accounts);
  // Grants are appended, never merged, so granting twice stores two entries; an empty account list
  // is accepted.
  state.blob_grants[blob->first].push_back(std::move(granted));
  state.changed(StatePart::kBlobGrants, blob->first);
  reply_json(res, 200, nlohmann::json::object());
}

}  // namespace

void add_message_routes(ServiceState& state) {
  using Route = void (*)(ServiceState&, const httplib::Request&, httplib::Response&);
  const std::pair<const char*, std::pair<const char*, Route>> routes[] = {
      {"GET", {R"(/api/v1/accounts/([^/]+)/bundle)", bundle}},
      {"POST", {"/api/v1/messages", post_message}},
      {"GET", {"/api/v1/messages", inbox}},
      {"POST", {"/api/v1/messages/ack", acknowledge}},
      {"POST", {R"(/api/v1/blobs/([^/]+)/grants)", grant}},
  };
  for (const auto& [method, route] : routes) {
    // Each lambda holds a reference to state, so state must outlive the server. The handler
    // pointer is copied into the lambda. The first regex group becomes req.matches[1] in bundle
    // and grant.
    state.server.route(method, route.first, [&state, handler = route.second](const auto& req, auto& res) {
      handler(state, req, res);
    });
  }
}

}  // namespace vova::test_server
