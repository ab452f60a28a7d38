#include "vova/client/identity/pending_enrollments.h"

#include "vova/client/common/base64.h"
#include "vova/client/keystore/client.h"
#include "vova/client/identity/contact_verification.h"
#include "vova/client/api/path_segment.h"
#include "vova/crypto/random.h"

namespace vova::client {
namespace {

constexpr size_t kManagerNonceSize = 32;

// Hands a fresh nonce of this device to the server for the request and keeps it with the
// commitment the request carries now: a request whose keys or commitment change after this
// point never gets a code here. Nothing is kept when the server refuses the nonce.
ClientResult<void> register_manager_nonce(Client& client, const Pending& pending) {
  Bytes nonce(kManagerNonceSize);
  if (auto drawn = fill_random(nonce); !drawn) return std::unexpected(drawn.error());
  const std::string text = base64url_encode(nonce);
  auto posted = client.api().post_json("/enrollments/" + path_segment(pending.id) + "/manager-nonce",
                                       {{"nonce", text}});
  if (!posted) return std::unexpected(posted.error());
  client.state().manager_nonces.insert_or_assign(pending.id, text);
  client.state().manager_commits.insert_or_assign(pending.id, pending.commit);
  return save_state(client);
}

}  // namespace

ClientResult<std::vector<PendingEnrollment>> Client::pending_enrollments() {
  if (auto session = ensure_session(); !session) return std::unexpected(session.error());
  auto account_fp = own_fingerprint(state_.own_pin);
  if (!account_fp) return std::unexpected(ClientError::invalid_input(std::string(account_fp.error())));
  auto requests = api_.get_list("/enrollments", read_pending_list);
  if (!requests) return std::unexpected(requests.error());

  std::vector<PendingEnrollment> rows;
  for (Pending& pending : *requests) {
    if (!pending.manager_nonce_set) {
      if (auto registered = register_manager_nonce(*this, pending); !registered) {
        return std::unexpected(registered.error());
      }
    }
    // The check fails only on the request's own data (a field that does not decode, or a
    // commitment that does not hold): such a row is flagged so the others stay listed.
    auto code = check_enrollment_request(state_, pending, *account_fp);
    PendingEnrollment row{.request = std::move(pending), .code = std::nullopt};
    if (code) {
      row.code = std::move(*code);
    } else {
      row.integrity_failed = true;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace vova::client
