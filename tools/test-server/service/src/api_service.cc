#include "vova/test_server/api_service.h"

#include "service_state.h"
#include "vova/client/log_entry.h"

namespace vova::test_server {

ApiService::ApiService(TestServer& server) : state_(std::make_shared<ServiceState>(server)) {
  add_auth_routes(*state_);
  add_identity_log_routes(*state_);
  add_recovery_routes(*state_);
}

// The handlers use the state: serving stops before it goes.
ApiService::~ApiService() { state_->server.stop(); }

std::expected<void, std::string> ApiService::create_account(std::string_view username,
                                                           std::span<const Bytes> log_entries) {
  ServiceAccount account;
  account.username = std::string(username);
  if (auto refused = ServiceState::append_entries(account, log_entries)) {
    return std::unexpected(*refused);
  }
  account.id = account.verified->account_id;
  std::lock_guard lock(state_->mutex);
  if (!state_->accounts.emplace(account.id, account).second) {
    return std::unexpected("account exists");
  }
  return {};
}

std::vector<Bytes> ApiService::identity_log(std::string_view account_id) const {
  std::lock_guard lock(state_->mutex);
  auto found = state_->accounts.find(std::string(account_id));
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
  return {};
}

bool ApiService::replace_identity_log(std::string_view account_id, std::vector<Bytes> entries) {
  std::lock_guard lock(state_->mutex);
  auto found = state_->accounts.find(std::string(account_id));
  if (found == state_->accounts.end()) return false;
  found->second.log = std::move(entries);
  return true;
}

void ApiService::set_now(int64_t now) {
  std::lock_guard lock(state_->mutex);
  state_->fixed_now = now;
}

}  // namespace vova::test_server
