/*
 * Holds the shared state's bookkeeping and the helpers that the route groups call. These helpers
 * note changed rows and write them through the store, give a clock that tests can pin, map a
 * request's token to the active device's account, and append identity-log entries with full
 * verification. changed only records a part and key in unsaved. changed_rows turns those into row
 * texts at save time, so each row is written as the state holds it then. The JSON helpers convert
 * base64url text arrays in bodies and rows to and from bytes.
 */
#include "service_state.h"

#include <ctime>

#include "vova/client/common/base64.h"
#include "vova/client/common/username.h"
#include "vova/client/identity/log_entry.h"
#include "vova/client/api/unix_time.h"
#include "vova/crypto/random.h"
#include "state_parts.h"

namespace vova::test_server {

// Without a store, nothing is noted, so unsaved stays empty and save returns at once.
void ServiceState::changed(StatePart part, std::string key) {
  if (store) unsaved.emplace(part, std::move(key));
}

std::expected<void, std::string> ServiceState::save() {
  if (!store || unsaved.empty()) return {};
  // Rows are read now, not when they were noted. A key whose entry has since been erased therefore
  // becomes a change with no text.
  auto changes = changed_rows(*this, unsaved);
  if (!changes) return std::unexpected(changes.error());
  auto written = store->write(*changes);
  // When the write fails, unsaved is kept whole, so the next save tries the same rows again
  // together with any noted in the meantime.
  if (written) unsaved.clear();
  return written;
}

int64_t ServiceState::now() const {
  // A test that sets fixed_now pins every expiry and validity check made through now().
  return fixed_now ? *fixed_now : static_cast<int64_t>(client::unix_now());
}

ServiceAccount* ServiceState::account_of_active_device(const std::string& device_id,
                                                       const client::DeviceCert** cert) {
  // This is a linear scan over every account's devices that are active at now(), and the first
  // device id that matches wins.
  for (auto& [id, account] : accounts) {
    for (const client::DeviceCert* active : account.verified->active_devices(now())) {
      if (active->device_id != device_id) continue;
      // The certificate points into account.verified, so it stays valid only until the next append
      // replaces that state.
      if (cert != nullptr) *cert = active;
      return &account;
    }
  }
  return nullptr;
}

ServiceAccount* ServiceState::authorized_account(const httplib::Request& req,
                                                 httplib::Response& res,
                                                 const client::DeviceCert** cert) {
  auto device = server.authorize(req, res);
  // When authorize yields no device, nullptr is returned without any reply written here.
  if (!device) return nullptr;
  ServiceAccount* account = account_of_active_device(*device, cert);
  if (account == nullptr) reply_error(res, 401, "device is not active");
  return account;
}

std::optional<std::string> ServiceState::append_entries(ServiceAccount& account,
                                                        std::span<const Bytes> entries) {
  // The work is done on a copy. The account's log and verified state are replaced only after the
  // whole extended log decodes and verifies from its genesis, so a refused append leaves the
  // account unchanged. Each append replays every entry.
  std::vector<Bytes> log = account.log;
  log.insert(log.end(), entries.begin(), entries.end());
  auto decoded = client::decode_log_entries(log);
  if (!decoded) return decoded.error().message();
  auto verified = client::verify_identity_log(*decoded);
  if (!verified) return verified.error().message();
  account.log = std::move(log);
  account.verified = std::move(*verified);
  return std::nullopt;
}

ServiceEnrollment* ServiceState::enrollment(std::string_view id) {
  // The first request with the id is returned, and nullptr when there is none.
  for (ServiceEnrollment& enrollment : enrollments) {
    if (enrollment.request.id == id) return &enrollment;
  }
  return nullptr;
}

nlohmann::json nullable_text(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

std::optional<std::string> string_member(const nlohmann::json& body, const char* name) {
  // A body that is not an object has no members, so the result is nullopt rather than an exception
  // from find.
  if (!body.is_object()) return std::nullopt;
  auto found = body.find(name);
  if (found == body.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<std::vector<Bytes>> decode_texts(const nlohmann::json& body, const char* name) {
  if (!body.is_object()) return std::nullopt;
  auto list = body.find(name);
  if (list == body.end() || !list->is_array()) return std::nullopt;
  std::vector<Bytes> entries;
  // An empty array gives an empty vector, not nullopt, while a single non-text or undecodable
  // element rejects the whole list.
  for (const auto& text : *list) {
    if (!text.is_string()) return std::nullopt;
    auto entry = client::base64url_decode(text.get_ref<const std::string&>());
    if (!entry) return std::nullopt;
    entries.push_back(std::move(*entry));
  }
  return entries;
}

nlohmann::json base64url_texts(std::span<const Bytes> bytes) {
  nlohmann::json texts = nlohmann::json::array();
  for (const Bytes& item : bytes) texts.push_back(client::base64url_encode(item));
  return texts;
}

std::optional<std::vector<Bytes>> decode_entry_list(const nlohmann::json& body) {
  return decode_texts(body, "entries");
}

void append_posted_entries(ServiceState& state, ServiceAccount& account, const nlohmann::json& body,
                           httplib::Response& res) {
  auto entries = decode_entry_list(body);
  if (!entries) return reply_error(res, 400, "entries must be base64url texts");
  if (auto refused = ServiceState::append_entries(account, *entries)) {
    return reply_error(res, 400, "log refused: " + *refused);
  }
  // The account is noted only after the append succeeded, so a refused append causes no save.
  state.changed(StatePart::kAccounts, account.id);
  reply_json(res, 200, nlohmann::json::object());
}

std::string random_text(size_t bytes) {
  Bytes raw(bytes);
  // abort stops the process instead of handing out a predictable token.
  if (!fill_random(raw)) std::abort();  // a test server without randomness cannot go on
  return client::base64url_encode(raw);
}

std::string username_key(std::string_view name) { return client::normalized_username(name); }

}  // namespace vova::test_server
