/*
 * Builds the test service's shared state, registers every group of HTTP routes on the server held
 * in it, and gives test code direct hooks into that state. Each hook takes the state mutex, so it
 * runs one at a time with request handlers working on the same ServiceState. Hooks that change
 * stored data mark the changed part through changed(); create_account and append_identity_log also
 * call save() at once, while the other hooks only mark it. keep_state_in loads what a data folder
 * already holds and from then on saves after every handled request.
 */
#include "vova/test_server/api_service.h"

#include "service_state.h"
#include "state_parts.h"
#include "vova/client/identity/log_entry.h"

namespace vova::test_server {

// Each add_*_routes call registers handlers that keep a reference to this one ServiceState, so all
// route groups see the same accounts, blobs and settings.
ApiService::ApiService(TestServer& server) : state_(std::make_shared<ServiceState>(server)) {
  add_auth_routes(*state_);
  add_identity_log_routes(*state_);
  add_prekey_routes(*state_);
  add_enrollment_routes(*state_);
  add_device_routes(*state_);
  add_recovery_routes(*state_);
  add_account_routes(*state_);
  add_storage_push_routes(*state_);
  add_directory_routes(*state_);
  add_blob_routes(*state_);
  add_vault_routes(*state_);
  add_message_routes(*state_);
  add_calls_routes(*state_);
}

// The handlers use the state: serving stops before it goes.
ApiService::~ApiService() { state_->server.stop(); }

// The store is opened before the lock is taken. Blob files move to dir/blobs before the rows are
// read, and the store and save hook are set only once every step has succeeded.
std::expected<void, std::string> ApiService::keep_state_in(const std::filesystem::path& dir) {
  auto store = StateStore::open(dir);
  if (!store) return std::unexpected(store.error());
  std::lock_guard lock(state_->mutex);
  if (auto kept = state_->blob_files.keep_in(dir / "blobs"); !kept) return kept;
  auto rows = (*store)->read();
  if (!rows) return std::unexpected(rows.error());
  if (auto loaded = load_state_rows(*state_, *rows); !loaded) return loaded;
  state_->store = std::move(*store);
  // After every handled request the hook saves under the mutex, and a failed save replaces the
  // handler's reply with a 500. The raw pointer stays valid because the destructor stops serving
  // before state_ is released.
  state_->server.on_handled([state = state_.get()](const httplib::Request&, httplib::Response& res) {
    std::lock_guard held(state->mutex);
    if (auto saved = state->save(); !saved) reply_error(res, 500, "state not saved: " + saved.error());
  });
  return {};
}

std::expected<void, std::string> ApiService::create_account(std::string_view username,
                                                           std::span<const Bytes> log_entries) {
  ServiceAccount account;
  account.username = std::string(username);
  // The entries are checked on a fresh account outside the lock; a refusal text ends the call
  // before anything is stored.
  if (auto refused = ServiceState::append_entries(account, log_entries)) {
    return std::unexpected(*refused);
  }
  // The id is taken from the verified log, so it exists only after append_entries accepted the
  // entries.
  account.id = account.verified->account_id;
  std::lock_guard lock(state_->mutex);
  // emplace never overwrites: a second account with the same id is refused and the first is kept.
  if (!state_->accounts.emplace(account.id, account).second) {
    return std::unexpected("account exists");
  }
  state_->changed(StatePart::kAccounts, account.id);
  return state_->save();
}

std::vector<Bytes> ApiService::identity_log(std::string_view account_id) const {
  std::lock_guard lock(state_->mutex);
  auto found = state_->accounts.find(std::string(account_id));
  // An unknown account gives an empty list, the same as an account with no entries; the log is
  // copied out under the lock.
  return found == state_->accounts.end() ? std::vector<Bytes>{} : found->second.log;
}

std::expected<void, std::string> ApiService::append_identity_log(
    std::string_view account_id, std::span<const Bytes> entries) {
  std::lock_guard lock(state_->mutex);
  auto found = state_->accounts.find(std::string(account_id));
  if (found == state_->accounts.end()) return std::unexpected("account not found");
  if (auto refused = ServiceState::append_entries(found->second, entries)) {
    return std::unexpected(*refused);
  }
  state_->changed(StatePart::kAccounts, found->first);
  return state_->save();
}

// Stores the entries as given, without passing them through append_entries, and does not save at
// once.
bool ApiService::replace_identity_log(std::string_view account_id, std::vector<Bytes> entries) {
  std::lock_guard lock(state_->mutex);
  auto found = state_->accounts.find(std::string(account_id));
  if (found == state_->accounts.end()) return false;
  found->second.log = std::move(entries);
  state_->changed(StatePart::kAccounts, found->first);
  return true;
}

void ApiService::answer_directory_with(std::string_view username, std::string account_id) {
  std::lock_guard lock(state_->mutex);
  // A later call for the same username overwrites the earlier answer.
  state_->directory_ids[std::string(username)] = std::move(account_id);
}

void ApiService::throttle_account_creation(bool on) {
  std::lock_guard lock(state_->mutex);
  state_->throttle_account_creation = on;
}

std::optional<nlohmann::json> ApiService::push_registration(std::string_view device_id) const {
  std::lock_guard lock(state_->mutex);
  auto found = state_->push_registrations.find(std::string(device_id));
  if (found == state_->push_registrations.end()) return std::nullopt;
  return found->second;
}

void ApiService::set_now(int64_t now) {
  std::lock_guard lock(state_->mutex);
  state_->fixed_now = now;
}

void ApiService::force_prekey_counts(std::optional<nlohmann::json> reply) {
  std::lock_guard lock(state_->mutex);
  state_->forced_prekey_counts = std::move(reply);
}

std::vector<client::SignedPrekey> ApiService::uploaded_prekeys(std::string_view device_id) const {
  std::lock_guard lock(state_->mutex);
  std::vector<client::SignedPrekey> out;
  auto found = state_->prekeys.find(std::string(device_id));
  if (found == state_->prekeys.end()) return out;
  // Signed prekeys of every suite are flattened into one list, in the maps' iteration order.
  for (const auto& [suite, by_id] : found->second) {
    for (const auto& [id, prekey] : by_id) out.push_back(prekey);
  }
  return out;
}

void ApiService::add_enrollment(std::string_view account_id, EnrollmentRequest request) {
  std::lock_guard lock(state_->mutex);
  state_->enrollments.push_back(
      {std::string(account_id), std::move(request), std::nullopt, state_->now()});
  // All enrollments are marked under one key, so any change to one marks them all.
  state_->changed(StatePart::kEnrollments, kEnrollmentsKey);
}

bool ApiService::reveal_device_nonce(std::string_view id, std::string nonce) {
  std::lock_guard lock(state_->mutex);
  ServiceEnrollment* enrollment = state_->enrollment(id);
  if (enrollment == nullptr) return false;
  enrollment->request.device_nonce = std::move(nonce);
  state_->changed(StatePart::kEnrollments, kEnrollmentsKey);
  return true;
}

std::optional<std::string> ApiService::manager_nonce(std::string_view id) const {
  std::lock_guard lock(state_->mutex);
  const ServiceEnrollment* enrollment = state_->enrollment(id);
  return enrollment == nullptr ? std::nullopt : enrollment->manager_nonce;
}

bool ApiService::swap_enrollment(std::string_view id, EnrollmentRequest replacement) {
  std::lock_guard lock(state_->mutex);
  ServiceEnrollment* enrollment = state_->enrollment(id);
  if (enrollment == nullptr) return false;
  // The id is forced back to the looked-up one, so later calls with the same id still find the
  // enrollment.
  replacement.id = std::string(id);
  enrollment->request = std::move(replacement);
  state_->changed(StatePart::kEnrollments, kEnrollmentsKey);
  return true;
}

std::optional<std::string> ApiService::device_nonce(std::string_view id) const {
  std::lock_guard lock(state_->mutex);
  const ServiceEnrollment* enrollment = state_->enrollment(id);
  return enrollment == nullptr ? std::nullopt : enrollment->request.device_nonce;
}

bool ApiService::replace_provisioning(std::string_view id, std::string provisioning) {
  std::lock_guard lock(state_->mutex);
  ServiceEnrollment* enrollment = state_->enrollment(id);
  if (enrollment == nullptr) return false;
  enrollment->provisioning = std::move(provisioning);
  state_->changed(StatePart::kEnrollments, kEnrollmentsKey);
  return true;
}

nlohmann::json ApiService::blob_grants(std::string_view blob_id) const {
  std::lock_guard lock(state_->mutex);
  nlohmann::json out = nlohmann::json::array();
  auto found = state_->blob_grants.find(std::string(blob_id));
  if (found == state_->blob_grants.end()) return out;
  for (const ServiceState::BlobGrant& grant : found->second) {
    out.push_back({{"account_ids", grant.account_ids},
                   {"expires_at", grant.expires_at ? nlohmann::json(*grant.expires_at) : nullptr}});
  }
  return out;
}

size_t ApiService::queued_messages(std::string_view device_id) const {
  std::lock_guard lock(state_->mutex);
  // Counts relay entries whose pending set holds the device, so each queued message counts once
  // per device.
  return static_cast<size_t>(std::ranges::count_if(state_->relay, [&](const auto& entry) {
    return entry.second.pending.contains(std::string(device_id));
  }));
}

}  // namespace vova::test_server
