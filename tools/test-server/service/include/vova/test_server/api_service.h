// ApiService: the server's API as the client core speaks it, on a TestServer, with its
// state in memory or, once keep_state_in() is called, also in a data folder that outlives
// the server. Strict like the real server: it checks every session token, every body, and
// every signature and identity log the client hands it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vova/client/identity/signed_prekey.h"
#include "vova/crypto/bytes.h"
#include "vova/test_server/test_server.h"

namespace vova::test_server {

struct ServiceState;

// An enrollment request as a new device files it (its keys and commitment) and later
// completes it (the revealed nonce); every key, commitment and nonce as base64url text.
struct EnrollmentRequest {
  std::string id;
  std::string device_id;
  std::string device_name = "new laptop";
  std::string kind = "desktop";
  int32_t suite = 1;
  std::string sig_pk;
  std::string kem_pk;
  std::string commit;
  std::optional<std::string> extra_keys;
  std::optional<std::string> device_nonce;
};

class ApiService {
 public:
  // Adds every route of the API to `server`, which must not have started yet.
  explicit ApiService(TestServer& server);
  ~ApiService();
  ApiService(const ApiService&) = delete;
  ApiService& operator=(const ApiService&) = delete;

  // Loads the state kept in `dir` (created when missing) and from then on saves what
  // changed there after every request, before its answer goes out; a request whose change
  // cannot be saved is answered 500. Call it on a new service, before the server starts.
  std::expected<void, std::string> keep_state_in(const std::filesystem::path& dir);

  // Registers an account as account creation does: the log must verify from its genesis,
  // which names the account id. This and append_identity_log save the state at once; the
  // other hooks' changes are saved with the next request.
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

  // Test hook for a server that writes ids in another form: from now on the directory
  // answers a lookup of `username` with `account_id`, kept as given (braced, upper case,
  // no UUID at all...).
  void answer_directory_with(std::string_view username, std::string account_id);
  // While on, POST /accounts answers 429 as a rate-limited server does.
  void throttle_account_creation(bool on);
  // The device's push registration as it posted it; none when it has none.
  std::optional<nlohmann::json> push_registration(std::string_view device_id) const;

  // The server's clock for certificate validity; the real clock unless a test sets it.
  void set_now(int64_t now);

  // The count reply GET /prekeys/count gives instead of the real counts; none restores
  // the real ones.
  void force_prekey_counts(std::optional<nlohmann::json> reply);
  // The prekeys the device uploaded and the server kept, by suite, then prekey id.
  std::vector<client::SignedPrekey> uploaded_prekeys(std::string_view device_id) const;

  // Enrollment requests: one filed for an account as a new device files it; the new
  // device's reveal of its nonce; the manager nonce the server holds for a request; and a
  // server swapping a request's content while keeping its id and manager nonce; the
  // device nonce the server holds; and a server handing the new device a provisioning of
  // its own making. All but the first return false or none for an unknown id.
  void add_enrollment(std::string_view account_id, EnrollmentRequest request);
  bool reveal_device_nonce(std::string_view id, std::string nonce);
  std::optional<std::string> manager_nonce(std::string_view id) const;
  bool swap_enrollment(std::string_view id, EnrollmentRequest replacement);
  std::optional<std::string> device_nonce(std::string_view id) const;
  bool replace_provisioning(std::string_view id, std::string provisioning);

  // Blob storage. Direct mode hands out addresses of this server, used without a token,
  // for each part's upload and download; otherwise both go through the API.
  void set_blob_direct(bool on);
  // The "upload_urls" of a new blob and the "urls" of a complete one, in place of the real
  // ones; "{blob}" in a text stands for the blob's id.
  void force_blob_urls(std::optional<nlohmann::json> urls);
  // The upload of this part number answers 500 until a test clears it.
  void fail_blob_part(std::optional<uint64_t> n);
  // While on, a range request for a blob's content gets the whole blob with a 200.
  void ignore_blob_ranges(bool on);
  // The received parts of a blob in order, or none for an unknown blob.
  std::optional<std::string> blob_content(std::string_view blob_id) const;
  // The grants posted for a blob, each {"account_ids", "expires_at"}, in posting order.
  nlohmann::json blob_grants(std::string_view blob_id) const;
  // How many relayed messages wait for the device to fetch and acknowledge them.
  size_t queued_messages(std::string_view device_id) const;
  // The bytes of blobs an account may keep filed in its cloud vault.
  void set_vault_quota(int64_t bytes);

  ServiceState& state() { return *state_; }

 private:
  std::shared_ptr<ServiceState> state_;
};

}  // namespace vova::test_server
