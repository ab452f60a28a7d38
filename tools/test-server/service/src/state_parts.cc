#include "state_parts.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>

#include "service_state.h"
#include "vova/client/common/base64.h"

namespace vova::test_server {
namespace {

using Result = std::expected<void, std::string>;
// A part's rows by key, each one JSON document.
using PartRows = std::map<std::string, nlohmann::json>;

struct StatePart {
  const char* name;
  Result (*save)(const ServiceState& state, PartRows& rows);
  Result (*load)(ServiceState& state, const std::string& key, const nlohmann::json& doc);
};

std::unexpected<std::string> malformed(std::string_view what) {
  return std::unexpected("malformed " + std::string(what));
}

std::optional<int64_t> integer_member(const nlohmann::json& doc, const char* name) {
  auto found = doc.find(name);
  if (found == doc.end() || !found->is_number_integer()) return std::nullopt;
  return found->get<int64_t>();
}

// A member that is a text or null; false when it is absent or of another type.
bool read_nullable_text(const nlohmann::json& doc, const char* name,
                        std::optional<std::string>& out) {
  auto found = doc.find(name);
  if (found == doc.end()) return false;
  if (found->is_null()) {
    out.reset();
    return true;
  }
  out = string_member(doc, name);
  return out.has_value();
}

// A member that is one base64url text, decoded.
std::optional<Bytes> decode_text(const nlohmann::json& doc, const char* name) {
  auto text = string_member(doc, name);
  return text ? client::base64url_decode(*text) : std::nullopt;
}

// Accounts, by account id: the user name and the log as appended. Loading replays the log,
// so an account comes back only if its log still verifies from its genesis.
Result save_accounts(const ServiceState& state, PartRows& rows) {
  for (const auto& [id, account] : state.accounts) {
    rows[id] = {{"username", account.username},
                {"entries", base64url_texts(account.log)},
                {"password_salt", client::base64url_encode(account.password_salt)},
                {"password_digest", client::base64url_encode(account.password_digest)}};
  }
  return {};
}

Result load_account(ServiceState& state, const std::string& id, const nlohmann::json& doc) {
  auto username = string_member(doc, "username");
  auto entries = decode_texts(doc, "entries");
  auto salt = decode_text(doc, "password_salt");
  auto digest = decode_text(doc, "password_digest");
  if (!username || !entries || !salt || !digest || digest->size() != Digest48{}.size()) {
    return malformed("account");
  }
  ServiceAccount account;
  account.username = std::move(*username);
  account.password_salt = std::move(*salt);
  std::ranges::copy(*digest, account.password_digest.begin());
  if (auto refused = ServiceState::append_entries(account, *entries)) {
    return std::unexpected("log refused: " + *refused);
  }
  account.id = account.verified->account_id;
  if (account.id != id) return std::unexpected("log of another account");
  state.accounts.emplace(id, std::move(account));
  return {};
}

// Prekeys, by device id: each as the device signed it. They were verified when uploaded.
Result save_prekeys(const ServiceState& state, PartRows& rows) {
  for (const auto& [device_id, by_suite] : state.prekeys) {
    std::vector<Bytes> encoded;
    for (const auto& [suite, by_id] : by_suite) {
      for (const auto& [id, prekey] : by_id) {
        auto bytes = prekey.encode();
        if (!bytes) return std::unexpected("prekey not encoded: " + bytes.error().message());
        encoded.push_back(std::move(*bytes));
      }
    }
    rows[device_id] = {{"prekeys", base64url_texts(encoded)}};
  }
  return {};
}

Result load_prekeys(ServiceState& state, const std::string& device_id, const nlohmann::json& doc) {
  auto encoded = decode_texts(doc, "prekeys");
  if (!encoded) return malformed("prekey list");
  auto& by_suite = state.prekeys[device_id];
  for (const Bytes& bytes : *encoded) {
    auto prekey = client::SignedPrekey::decode(bytes);
    if (!prekey) return std::unexpected("prekey refused: " + prekey.error().message());
    if (prekey->device_id != device_id) return std::unexpected("prekey of another device");
    by_suite[prekey->public_key.suite()].insert_or_assign(prekey->prekey_id, std::move(*prekey));
  }
  return {};
}

// Open enrollment requests: one row, as their order is the order they were filed in.
constexpr const char* kEnrollmentsKey = "open";

Result save_enrollments(const ServiceState& state, PartRows& rows) {
  nlohmann::json list = nlohmann::json::array();
  for (const ServiceEnrollment& enrollment : state.enrollments) {
    // The row a manager device sees, with what it is not shown.
    nlohmann::json row = pending_row(enrollment);
    row.erase("manager_nonce_set");
    row["manager_nonce"] = nullable_text(enrollment.manager_nonce);
    row["account_id"] = enrollment.account_id;
    row["poll_token"] = enrollment.poll_token;
    row["status"] = enrollment.status;
    row["provisioning"] = nullable_text(enrollment.provisioning);
    list.push_back(std::move(row));
  }
  rows[kEnrollmentsKey] = {{"enrollments", std::move(list)}};
  return {};
}

std::optional<ServiceEnrollment> read_enrollment(const nlohmann::json& doc) {
  ServiceEnrollment enrollment;
  EnrollmentRequest& r = enrollment.request;
  std::pair<const char*, std::string*> texts[] = {
      {"account_id", &enrollment.account_id}, {"id", &r.id}, {"device_id", &r.device_id},
      {"device_name", &r.device_name}, {"kind", &r.kind}, {"sig_pk", &r.sig_pk},
      {"kem_pk", &r.kem_pk}, {"commit", &r.commit}, {"poll_token", &enrollment.poll_token},
      {"status", &enrollment.status}};
  for (auto [name, out] : texts) {
    auto text = string_member(doc, name);
    if (!text) return std::nullopt;
    *out = std::move(*text);
  }
  auto suite = integer_member(doc, "suite");
  auto created_at = integer_member(doc, "created_at");
  if (!suite || *suite < std::numeric_limits<int32_t>::min() ||
      *suite > std::numeric_limits<int32_t>::max() || !created_at ||
      !read_nullable_text(doc, "extra_keys", r.extra_keys) ||
      !read_nullable_text(doc, "device_nonce", r.device_nonce) ||
      !read_nullable_text(doc, "manager_nonce", enrollment.manager_nonce) ||
      !read_nullable_text(doc, "provisioning", enrollment.provisioning)) {
    return std::nullopt;
  }
  r.suite = static_cast<int32_t>(*suite);
  enrollment.created_at = *created_at;
  return enrollment;
}

Result load_enrollments(ServiceState& state, const std::string& key, const nlohmann::json& doc) {
  auto list = doc.is_object() ? doc.find("enrollments") : doc.end();
  if (key != kEnrollmentsKey || list == doc.end() || !list->is_array()) {
    return malformed("enrollment list");
  }
  for (const auto& row : *list) {
    auto enrollment = row.is_object() ? read_enrollment(row) : std::nullopt;
    if (!enrollment) return malformed("enrollment request");
    if (!state.accounts.contains(enrollment->account_id)) {
      return std::unexpected("enrollment request of an unknown account");
    }
    state.enrollments.push_back(std::move(*enrollment));
  }
  return {};
}

// Recovery kits, by user name: the account, the digest of the auth key and the sealed kit.
Result save_recovery_kits(const ServiceState& state, PartRows& rows) {
  for (const auto& [username, kit] : state.recovery_kits) {
    rows[username] = {{"account_id", kit.account_id},
                      {"auth_digest", client::base64url_encode(kit.auth_digest)},
                      {"kit", kit.kit}};
  }
  return {};
}

Result load_recovery_kit(ServiceState& state, const std::string& username,
                         const nlohmann::json& doc) {
  auto account_id = string_member(doc, "account_id");
  auto digest = decode_text(doc, "auth_digest");
  auto kit = string_member(doc, "kit");
  if (!account_id || !digest || digest->size() != Digest48{}.size() || !kit) {
    return malformed("recovery kit");
  }
  if (!state.accounts.contains(*account_id)) return std::unexpected("kit of an unknown account");
  ServiceState::RecoveryKit& stored = state.recovery_kits[username];
  stored.account_id = std::move(*account_id);
  std::ranges::copy(*digest, stored.auth_digest.begin());
  stored.kit = std::move(*kit);
  return {};
}

// Push registrations, by device id, as the device posted them.
Result save_push_registrations(const ServiceState& state, PartRows& rows) {
  for (const auto& [device_id, registration] : state.push_registrations) rows[device_id] = registration;
  return {};
}

Result load_push_registration(ServiceState& state, const std::string& device_id,
                              const nlohmann::json& doc) {
  state.push_registrations[device_id] = doc;
  return {};
}

// Blobs, by id: the owner, the sizes, whether completed, and the parts received so far.
Result save_blobs(const ServiceState& state, PartRows& rows) {
  for (const auto& [id, blob] : state.blobs) {
    nlohmann::json parts = nlohmann::json::object();
    for (const auto& [number, bytes] : blob.parts) {
      parts[std::to_string(number)] = client::base64url_encode(
          std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }
    rows[id] = {{"account_id", blob.account_id}, {"size", blob.size},
                {"part_size", blob.part_size},   {"complete", blob.complete},
                {"parts", std::move(parts)}};
  }
  return {};
}

Result load_blob(ServiceState& state, const std::string& id, const nlohmann::json& doc) {
  auto account_id = string_member(doc, "account_id");
  auto size = integer_member(doc, "size");
  auto part_size = integer_member(doc, "part_size");
  auto complete = doc.find("complete");
  auto parts = doc.find("parts");
  if (!account_id || !size || *size < 0 || !part_size || *part_size < 0 ||
      complete == doc.end() || !complete->is_boolean() || parts == doc.end() ||
      !parts->is_object()) {
    return malformed("blob");
  }
  ServiceState::Blob blob;
  blob.account_id = std::move(*account_id);
  blob.size = static_cast<uint64_t>(*size);
  blob.part_size = static_cast<uint64_t>(*part_size);
  blob.complete = complete->get<bool>();
  for (const auto& [number, text] : parts->items()) {
    auto bytes = text.is_string() ? client::base64url_decode(text.get<std::string>()) : std::nullopt;
    if (!bytes || number.empty() || number.size() > 19 ||
        !std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; })) {
      return malformed("blob part");
    }
    blob.parts[std::stoull(number)] = std::string(bytes->begin(), bytes->end());
  }
  state.blobs[id] = std::move(blob);
  return {};
}

// Cloud vault entries, keyed by their place in the filing order.
Result save_vault_entries(const ServiceState& state, PartRows& rows) {
  for (size_t i = 0; i < state.vault_entries.size(); ++i) {
    const ServiceState::VaultEntry& entry = state.vault_entries[i];
    char key[24];
    std::snprintf(key, sizeof key, "%012zu", i);
    rows[key] = {{"id", entry.id},         {"account_id", entry.account_id},
                 {"blob_id", entry.blob_id}, {"enc_meta", entry.enc_meta},
                 {"size", entry.size},     {"created_at", entry.created_at},
                 {"updated_at", entry.updated_at}};
  }
  return {};
}

Result load_vault_entry(ServiceState& state, const std::string&, const nlohmann::json& doc) {
  ServiceState::VaultEntry entry;
  auto id = string_member(doc, "id");
  auto account_id = string_member(doc, "account_id");
  auto blob_id = string_member(doc, "blob_id");
  auto enc_meta = string_member(doc, "enc_meta");
  auto size = integer_member(doc, "size");
  auto created_at = integer_member(doc, "created_at");
  auto updated_at = integer_member(doc, "updated_at");
  if (!id || !account_id || !blob_id || !enc_meta || !size || !created_at || !updated_at) {
    return malformed("vault entry");
  }
  if (!state.accounts.contains(*account_id)) return std::unexpected("entry of an unknown account");
  state.vault_entries.push_back({std::move(*id), std::move(*account_id), std::move(*blob_id),
                                 std::move(*enc_meta), *size, *created_at, *updated_at});
  return {};
}

// The message relay, keyed by arrival number: each envelope with the devices still to
// fetch it. Numbers continue after the highest loaded.
Result save_relay(const ServiceState& state, PartRows& rows) {
  for (const auto& [number, message] : state.relay) {
    char key[24];
    std::snprintf(key, sizeof key, "%020llu", static_cast<unsigned long long>(number));
    rows[key] = {{"id", message.id},
                 {"sender_account", message.sender_account},
                 {"sender_device", message.sender_device},
                 {"envelope", message.envelope},
                 {"created_at", message.created_at},
                 {"expires_at", message.expires_at ? nlohmann::json(*message.expires_at) : nullptr},
                 {"wake", message.wake},
                 {"pending", message.pending}};
  }
  return {};
}

Result load_relay_message(ServiceState& state, const std::string& key, const nlohmann::json& doc) {
  ServiceState::RelayMessage message;
  std::pair<const char*, std::string*> texts[] = {
      {"id", &message.id}, {"sender_account", &message.sender_account},
      {"sender_device", &message.sender_device}, {"envelope", &message.envelope},
      {"wake", &message.wake}};
  for (auto [name, out] : texts) {
    auto text = string_member(doc, name);
    if (!text) return malformed("relay message");
    *out = std::move(*text);
  }
  auto created_at = integer_member(doc, "created_at");
  auto expires = doc.find("expires_at");
  auto pending = doc.find("pending");
  if (!created_at || expires == doc.end() || !(expires->is_null() || expires->is_number_integer()) ||
      pending == doc.end() || !pending->is_array() || key.empty() || key.size() > 20 ||
      !std::ranges::all_of(key, [](char c) { return c >= '0' && c <= '9'; })) {
    return malformed("relay message");
  }
  message.created_at = *created_at;
  if (expires->is_number_integer()) message.expires_at = expires->get<int64_t>();
  for (const auto& device : *pending) {
    if (!device.is_string()) return malformed("relay message");
    message.pending.insert(device.get<std::string>());
  }
  const uint64_t number = std::stoull(key);
  if (number == std::numeric_limits<uint64_t>::max()) return malformed("relay number");
  state.next_relay_number = std::max(state.next_relay_number, number + 1);
  state.relay[number] = std::move(message);
  return {};
}

// Blob grants, by blob id, in the order posted.
Result save_blob_grants(const ServiceState& state, PartRows& rows) {
  for (const auto& [blob_id, grants] : state.blob_grants) {
    nlohmann::json list = nlohmann::json::array();
    for (const ServiceState::BlobGrant& grant : grants) {
      list.push_back({{"account_ids", grant.account_ids},
                      {"expires_at", grant.expires_at ? nlohmann::json(*grant.expires_at) : nullptr}});
    }
    rows[blob_id] = {{"grants", std::move(list)}};
  }
  return {};
}

Result load_blob_grants(ServiceState& state, const std::string& blob_id, const nlohmann::json& doc) {
  auto list = doc.find("grants");
  if (list == doc.end() || !list->is_array()) return malformed("grant list");
  for (const auto& row : *list) {
    ServiceState::BlobGrant grant;
    auto accounts = row.is_object() ? row.find("account_ids") : row.end();
    auto expires = row.is_object() ? row.find("expires_at") : row.end();
    if (accounts == row.end() || !accounts->is_array() || expires == row.end() ||
        !(expires->is_null() || expires->is_number_integer())) {
      return malformed("grant");
    }
    for (const auto& account : *accounts) {
      if (!account.is_string()) return malformed("grant");
      grant.account_ids.push_back(account.get<std::string>());
    }
    if (expires->is_number_integer()) grant.expires_at = expires->get<int64_t>();
    state.blob_grants[blob_id].push_back(std::move(grant));
  }
  return {};
}

// Loaded in this order: a part may refer to the parts above it.
constexpr StatePart kParts[] = {
    {"accounts", save_accounts, load_account},
    {"prekeys", save_prekeys, load_prekeys},
    {"enrollments", save_enrollments, load_enrollments},
    {"recovery_kits", save_recovery_kits, load_recovery_kit},
    {"push_registrations", save_push_registrations, load_push_registration},
    {"blobs", save_blobs, load_blob},
    {"vault_entries", save_vault_entries, load_vault_entry},
    {"relay", save_relay, load_relay_message},
    {"blob_grants", save_blob_grants, load_blob_grants},
};

}  // namespace

std::expected<StateRows, std::string> state_rows(const ServiceState& state) {
  StateRows rows;
  for (const StatePart& part : kParts) {
    PartRows part_rows;
    if (auto saved = part.save(state, part_rows); !saved) {
      return std::unexpected(std::string(part.name) + ": " + saved.error());
    }
    for (auto& [key, doc] : part_rows) rows[{part.name, key}] = doc.dump();
  }
  return rows;
}

std::expected<void, std::string> load_state_rows(ServiceState& state, const StateRows& rows) {
  for (const auto& [name, doc] : rows) {
    auto known = std::ranges::find(kParts, name.first, &StatePart::name);
    if (known == std::end(kParts)) return std::unexpected("unknown state part " + name.first);
  }
  for (const StatePart& part : kParts) {
    for (auto row = rows.lower_bound({part.name, ""});
         row != rows.end() && row->first.first == part.name; ++row) {
      const auto& [name, text] = *row;
      auto doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
      auto loaded = doc.is_object() ? part.load(state, name.second, doc) : malformed("row");
      if (!loaded) {
        return std::unexpected(name.first + " " + name.second + ": " + loaded.error());
      }
    }
  }
  return {};
}

}  // namespace vova::test_server
