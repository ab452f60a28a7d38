// ApiService: the server's API as the client core speaks it, on a TestServer, with its
// state in memory. Strict like the real server: it checks every session token, every
// body, and every signature and identity log the client hands it.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vova/client/signed_prekey.h"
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

  // The server's clock for certificate validity; the real clock unless a test sets it.
  void set_now(int64_t now);

  // The count reply GET /prekeys/count gives instead of the real counts; none restores
  // the real ones.
  void force_prekey_counts(std::optional<nlohmann::json> reply);
  // The prekeys the device uploaded and the server kept, by suite, then prekey id.
  std::vector<client::SignedPrekey> uploaded_prekeys(std::string_view device_id) const;

  ServiceState& state() { return *state_; }

 private:
  std::shared_ptr<ServiceState> state_;
};

}  // namespace vova::test_server
