// What the API service keeps, shared by its route groups. Handlers hold `mutex` while
// they read or change anything here.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "vova/client/identity/account_state.h"
#include "vova/client/identity/device_cert.h"
#include "vova/client/identity/signed_prekey.h"
#include "vova/crypto/hash.h"
#include "vova/test_server/api_service.h"
#include "vova/test_server/test_server.h"
#include "blob_files.h"
#include "state_parts.h"
#include "state_store.h"

namespace vova::test_server {

struct ServiceAccount {
  std::string id;
  std::string username;
  std::vector<Bytes> log;              // encoded entries as appended
  std::optional<client::AccountState> verified;  // the log replayed from its genesis
  Bytes password_salt;
  Digest48 password_digest{};  // of the salt and the password, never the password itself
};

struct ServiceEnrollment {
  std::string account_id;
  EnrollmentRequest request;
  std::optional<std::string> manager_nonce;  // base64url, once a manager device posted one
  int64_t created_at = 0;
  // What the new device polls with, and what it polls for: "pending", then "approved"
  // with the provisioning a manager device sealed to it, or "rejected".
  std::string poll_token{};
  std::string status = "pending";
  std::optional<std::string> provisioning{};
};

struct ServiceState {
  explicit ServiceState(TestServer& test_server) : server(test_server) {}

  TestServer& server;
  mutable std::mutex mutex;
  std::optional<int64_t> fixed_now;
  std::map<std::string, ServiceAccount> accounts;  // by account id
  std::map<std::string, std::string> challenges;   // device id -> nonce text not yet used

  // Prekeys: what each device uploaded, verified, per suite and prekey id; and the count
  // reply a test forces in place of the real one.
  std::map<std::string, std::map<SuiteId, std::map<uint64_t, client::SignedPrekey>>> prekeys;
  std::optional<nlohmann::json> forced_prekey_counts;

  // Enrollment requests of all accounts in the order they were filed; approved and
  // rejected ones stay for their new device to poll.
  std::vector<ServiceEnrollment> enrollments;
  ServiceEnrollment* enrollment(std::string_view id);

  // Account recovery: the kit each account last stored, by user name, and the one-time
  // tokens handed out with a fetched kit.
  struct RecoveryKit {
    std::string account_id;
    Digest48 auth_digest{};  // of the recovery auth key the kit was stored with
    std::string kit;         // base64url of the sealed kit, as sent
  };
  std::map<std::string, RecoveryKit> recovery_kits;     // by user name
  std::map<std::string, std::string> recovery_tokens;   // token -> account id

  // The account id text the directory gives for a user name instead of the real one.
  std::map<std::string, std::string> directory_ids;
  // Push registrations by device id, as the device last posted them.
  std::map<std::string, nlohmann::json> push_registrations;
  // A test's stand-in for the server's rate limit on account creation.
  bool throttle_account_creation = false;

  // Blobs by id: the owner, the sizes and the SHA-384 of each part received so far; the
  // bytes are in `blob_files`. Complete once the client has proved all parts with their
  // digests.
  struct Blob {
    std::string account_id;
    uint64_t size = 0;
    uint64_t part_size = 0;
    std::map<uint64_t, Digest48> parts;
    bool complete = false;
    std::set<uint64_t> receiving;  // parts whose bodies are on their way in; never saved

    uint64_t part_count() const;
    uint64_t part_length(uint64_t n) const;
    // The bytes of the parts received.
    uint64_t bytes_held() const;
  };
  std::map<std::string, Blob> blobs;
  BlobFiles blob_files;
  // Test behaviour of the blob routes: addresses of this server for the parts (direct
  // mode), part addresses handed out in place of the real ones, a part number whose
  // upload fails, and range requests answered with the whole blob.
  bool blob_direct = false;
  std::optional<nlohmann::json> forced_blob_urls;
  std::optional<uint64_t> failing_part;
  bool ignore_blob_ranges = false;

  // Cloud vault entries of all accounts, in the order they were filed, and the bytes of
  // blobs each account may keep filed there.
  struct VaultEntry {
    std::string id;
    std::string account_id;
    std::string blob_id;
    std::string enc_meta;
    int64_t size = 0;
    int64_t created_at = 0;
    int64_t updated_at = 0;
    uint64_t number = 0;  // in the filing order: the key of its stored row
  };
  std::vector<VaultEntry> vault_entries;
  uint64_t next_vault_number = 0;
  int64_t vault_quota = int64_t{10} << 30;
  // The message relay: every posted envelope once, in arrival order, with the devices that
  // have not acknowledged it yet; it goes when the last one has, or once it expired.
  struct RelayMessage {
    std::string id;
    std::string sender_account;
    std::string sender_device;
    std::string envelope;  // base64url, as posted
    int64_t created_at = 0;
    std::optional<int64_t> expires_at;
    std::string wake;
    std::set<std::string> pending;  // device ids
  };
  std::map<uint64_t, RelayMessage> relay;  // by arrival number
  uint64_t next_relay_number = 1;
  // Who else a blob's owner let fetch it, grant by grant as posted.
  struct BlobGrant {
    std::vector<std::string> account_ids;
    std::optional<int64_t> expires_at;
  };
  std::map<std::string, std::vector<BlobGrant>> blob_grants;
  // Where the state outlives a restart; none keeps it in memory only.
  std::unique_ptr<StateStore> store;
  // The rows changed since the last save. Whatever changes a part that outlives a restart
  // notes the row it changed, so that a save writes those rows alone. The caller holds
  // `mutex`; without a store nothing is noted.
  ChangedRows unsaved;
  void changed(StatePart part, std::string key);
  // Writes the rows noted since the last save to the store, if there is one; on failure
  // they stay noted for the next save. The caller holds `mutex`.
  std::expected<void, std::string> save();

  int64_t now() const;

  // The account and certificate of a device that is neither revoked nor outside its
  // validity; nullptr when there is none.
  ServiceAccount* account_of_active_device(const std::string& device_id,
                                           const client::DeviceCert** cert = nullptr);

  // The subject of the request's token must be an active device: its account (and, when
  // asked, its certificate), or a 401 answered and nullptr.
  ServiceAccount* authorized_account(const httplib::Request& req, httplib::Response& res,
                                     const client::DeviceCert** cert = nullptr);

  // Appends encoded entries to a log (or starts one when `account` holds none); the whole
  // log must verify afterwards, else nothing changes and the IdentityError's text is given.
  static std::optional<std::string> append_entries(ServiceAccount& account,
                                                   std::span<const Bytes> entries);
};

// A text that may be absent, as JSON: the text or null.
nlohmann::json nullable_text(const std::optional<std::string>& text);

// An enrollment request as the list of open requests shows it to a manager device.
nlohmann::json pending_row(const ServiceEnrollment& enrollment);

// A string member of a body; nullopt when absent or of another type.
std::optional<std::string> string_member(const nlohmann::json& body, const char* name);

// A member of a body that is an array of base64url texts, decoded in order; and the texts
// of such an array.
std::optional<std::vector<Bytes>> decode_texts(const nlohmann::json& body, const char* name);
nlohmann::json base64url_texts(std::span<const Bytes> bytes);

// The member "entries" of a body: encoded log entries.
std::optional<std::vector<Bytes>> decode_entry_list(const nlohmann::json& body);

// Appends the body's "entries" to the account's log and answers: 200 with {}, or 400 when
// they are no base64url texts or the log would no longer verify.
void append_posted_entries(ServiceState& state, ServiceAccount& account, const nlohmann::json& body,
                           httplib::Response& res);

// The form under which a user name is stored and looked up: trimmed and lower-cased as the
// client stores it, so a name typed with other blanks or letter case finds its account.
std::string username_key(std::string_view name);

// Random bytes as base64url text: nonces, tokens.
std::string random_text(size_t bytes);

// Each route group adds its routes; handlers lock state.mutex themselves.
void add_auth_routes(ServiceState& state);
void add_identity_log_routes(ServiceState& state);
void add_prekey_routes(ServiceState& state);
void add_enrollment_routes(ServiceState& state);
void add_device_routes(ServiceState& state);
void add_directory_routes(ServiceState& state);

void add_recovery_routes(ServiceState& state);
void add_account_routes(ServiceState& state);
void add_storage_push_routes(ServiceState& state);
void add_blob_routes(ServiceState& state);
void add_vault_routes(ServiceState& state);
void add_message_routes(ServiceState& state);
void add_calls_routes(ServiceState& state);

}  // namespace vova::test_server
