// The cloud vault: each account's entries, each a complete blob of its own with the sealed
// metadata the client gives, which the server never reads. Filing an entry that would
// take the account's blobs past its quota answers 507.
#include "service_state.h"

namespace vova::test_server {
namespace {

// The capture group takes one path segment, which the handlers read as req.matches[1], the entry
// id.
constexpr const char* kEntry = "/api/v1/vault/([^/]+)";

// The reply carries every field except the owning account and the entry's number.
nlohmann::json entry_value(const ServiceState::VaultEntry& entry) {
  return {{"id", entry.id},         {"blob_id", entry.blob_id},       {"enc_meta", entry.enc_meta},
          {"size", entry.size},     {"created_at", entry.created_at}, {"updated_at", entry.updated_at}};
}

// An entry of another account answers 404 exactly as a missing one does. The returned pointer
// points into vault_entries, so it is valid only while the caller holds the lock and the vector is
// unchanged.
ServiceState::VaultEntry* find_entry(ServiceState& state, const ServiceAccount& account,
                                     const std::string& id, httplib::Response& res) {
  for (ServiceState::VaultEntry& entry : state.vault_entries) {
    if (entry.id == id && entry.account_id == account.id) return &entry;
  }
  reply_error(res, 404, "no such entry");
  return nullptr;
}

// Each entry counts its own size, so two entries that name the same blob count it twice.
int64_t used_bytes(const ServiceState& state, const ServiceAccount& account) {
  int64_t used = 0;
  for (const ServiceState::VaultEntry& entry : state.vault_entries) {
    if (entry.account_id == account.id) used += entry.size;
  }
  return used;
}

// The complete blob of the account that a body names, with the body's metadata; otherwise
// answers (400, 404 or 507 past the quota, counting `replaced` bytes as freed) and none.
std::optional<ServiceState::VaultEntry> entry_from_body(ServiceState& state, const ServiceAccount& account,
                                                        const nlohmann::json& body, int64_t replaced,
                                                        httplib::Response& res) {
  auto blob_id = string_member(body, "blob_id");
  auto enc_meta = string_member(body, "enc_meta");
  if (!blob_id || !enc_meta) {
    reply_error(res, 400, "blob_id and enc_meta required");
    return std::nullopt;
  }
  // The blob must exist, belong to this account and be complete; any other case answers the same
  // 404.
  auto blob = state.blobs.find(*blob_id);
  if (blob == state.blobs.end() || blob->second.account_id != account.id || !blob->second.complete) {
    reply_error(res, 404, "no such blob");
    return std::nullopt;
  }
  const auto size = static_cast<int64_t>(blob->second.size);
  // The account may fill its quota exactly, but not exceed it. With a quota of 100 and 80 bytes
  // used, filing a 40-byte blob gives 80 + 40 = 120 and answers 507. Replacing a 30-byte entry
  // with the same blob gives 80 - 30 + 40 = 90 and is accepted.
  if (used_bytes(state, account) - replaced + size > state.vault_quota) {
    reply_error(res, 507, "vault full");
    return std::nullopt;
  }
  // The id is left empty; POST fills in the id, the times and the number.
  return ServiceState::VaultEntry{{}, account.id, *blob_id, *enc_meta, size, 0, 0};
}

}  // namespace

void add_vault_routes(ServiceState& state) {
  // Each handler holds state.mutex from start to end, so quota checks and edits are never
  // interleaved. A null account ends the handler without a reply of its own.
  state.server.route("GET", "/api/v1/vault", [&state](const auto& req, auto& res) {
    std::lock_guard lock(state.mutex);
    ServiceAccount* account = state.authorized_account(req, res);
    if (account == nullptr) return;
    nlohmann::json list = nlohmann::json::array();
    for (const ServiceState::VaultEntry& entry : state.vault_entries) {
      if (entry.account_id == account->id) list.push_back(entry_value(entry));
    }
    reply_json(res, 200, list);
  });

  state.server.route("POST", "/api/v1/vault", [&state](const auto& req, auto& res) {
    std::lock_guard lock(state.mutex);
    ServiceAccount* account = state.authorized_account(req, res);
    if (account == nullptr) return;
    auto body = json_body(req, res);
    if (!body) return;
    auto entry = entry_from_body(state, *account, *body, 0, res);
    if (!entry) return;
    // The random id is what the client sees. The sequential number keys the recorded change.
    entry->id = random_text(16);
    entry->created_at = entry->updated_at = state.now();
    // Post-increment gives each new entry the counter's current value and moves the counter on for
    // the next one.
    entry->number = state.next_vault_number++;
    state.changed(StatePart::kVaultEntries, vault_entry_key(entry->number));
    state.vault_entries.push_back(*entry);
    reply_json(res, 200, {{"id", entry->id}});
  });

  state.server.route("GET", kEntry, [&state](const auto& req, auto& res) {
    std::lock_guard lock(state.mutex);
    ServiceAccount* account = state.authorized_account(req, res);
    if (account == nullptr) return;
    if (ServiceState::VaultEntry* entry = find_entry(state, *account, req.matches[1], res)) {
      reply_json(res, 200, entry_value(*entry));
    }
  });

  state.server.route("PUT", kEntry, [&state](const auto& req, auto& res) {
    std::lock_guard lock(state.mutex);
    ServiceAccount* account = state.authorized_account(req, res);
    if (account == nullptr) return;
    // The entry is looked up before the body is parsed, so an unknown id answers 404 even when the
    // body is bad.
    ServiceState::VaultEntry* entry = find_entry(state, *account, req.matches[1], res);
    if (entry == nullptr) return;
    auto body = json_body(req, res);
    if (!body) return;
    // The entry's current size is passed as replaced, so its bytes count as freed when the quota
    // is checked.
    auto replacement = entry_from_body(state, *account, *body, entry->size, res);
    if (!replacement) return;
    // The id, number and creation time stay unchanged; only the blob, the metadata, the size and
    // updated_at are replaced.
    entry->blob_id = replacement->blob_id;
    entry->enc_meta = replacement->enc_meta;
    entry->size = replacement->size;
    entry->updated_at = state.now();
    state.changed(StatePart::kVaultEntries, vault_entry_key(entry->number));
    reply_json(res, 200, entry_value(*entry));
  });

  state.server.route("DELETE", kEntry, [&state](const auto& req, auto& res) {
    std::lock_guard lock(state.mutex);
    ServiceAccount* account = state.authorized_account(req, res);
    if (account == nullptr) return;
    // This lookup exists to answer 404; erase_if then removes every entry of this account with
    // that id and records a change for each one.
    if (find_entry(state, *account, req.matches[1], res) == nullptr) return;
    std::erase_if(state.vault_entries, [&](const ServiceState::VaultEntry& entry) {
      if (entry.id != req.matches[1] || entry.account_id != account->id) return false;
      state.changed(StatePart::kVaultEntries, vault_entry_key(entry.number));
      return true;
    });
    reply_json(res, 200, nlohmann::json::object());
  });
}

// The quota is checked only when an entry is filed or replaced, so lowering it trims nothing
// already stored. It does make later filings fail until usage drops.
void ApiService::set_vault_quota(int64_t bytes) {
  std::lock_guard lock(state_->mutex);
  state_->vault_quota = bytes;
}

}  // namespace vova::test_server
