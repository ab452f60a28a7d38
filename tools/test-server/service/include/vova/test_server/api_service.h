// ApiService: the server's API as the client core speaks it, on a TestServer, with its
// state in memory. Strict like the real server: it checks every session token, every
// body, and every signature and identity log the client hands it.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vova/crypto/bytes.h"
#include "vova/test_server/test_server.h"

namespace vova::test_server {

struct ServiceState;

class ApiService {
 public:
  // Adds every route of the API to `server`, which must not have started yet.
  explicit ApiService(TestServer& server);
  ~ApiService();
  ApiService(const ApiService&) = delete;
  ApiService& operator=(const ApiService&) = delete;

  // Registers an account as account creation does: the log must verify from its genesis,
  // which names the account id.
  std::expected<void, std::string> create_account(std::string_view username,
                                                  std::span<const Bytes> log_entries);
  // The account's log as the server holds it, encoded entries in order; empty if unknown.
  std::vector<Bytes> identity_log(std::string_view account_id) const;

  // Appends entries to the account's log as its own device's POST would: kept only if the
  // whole log still verifies, else the IdentityError's text.
  std::expected<void, std::string> append_identity_log(std::string_view account_id,
                                                       std::span<const Bytes> entries);

  // Test hook for a misbehaving server: from now on the account's log is handed out as
  // these entries, kept without any check (a forked history, another identity key...).
  // Logins keep using the log the service verified before. False for an unknown account.
  bool replace_identity_log(std::string_view account_id, std::vector<Bytes> entries);

  // The server's clock for certificate validity; the real clock unless a test sets it.
  void set_now(int64_t now);

  ServiceState& state() { return *state_; }

 private:
  std::shared_ptr<ServiceState> state_;
};

}  // namespace vova::test_server
