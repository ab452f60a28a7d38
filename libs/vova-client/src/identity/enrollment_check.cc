/*
 * Checks a pending enrollment request on a manager device and yields the six-digit approval code,
 * no code yet, or an integrity warning. Base64url fields of the pending row, together with the
 * nonce and commitment this device kept in state under the request id, are decoded and passed to
 * evaluate_enrollment_row. Missing or unreadable nonces mean waiting, unreadable key or commitment
 * fields are input errors, and any integrity failure becomes the same warning.
 */
#include <map>

#include "vova/client/common/base64.h"
#include "vova/client/identity/enrollment_code.h"
#include "vova/client/identity/pending_enrollments.h"

namespace vova::client {
namespace {

// An absent text and a text that is not valid base64url both give none.
std::optional<Bytes> decoded(const std::optional<std::string>& text) {
  return text ? base64url_decode(*text) : std::nullopt;
}

// An id missing from the map and a stored value that fails to decode both give none.
std::optional<Bytes> kept_for(const std::map<std::string, std::string>& kept, const std::string& id) {
  auto found = kept.find(id);
  return found == kept.end() ? std::nullopt : base64url_decode(found->second);
}

// A decoding failure becomes invalid_input named after the field, so the caller can tell which
// field was unreadable.
ClientResult<Bytes> decoded_field(const std::string& text, const char* name) {
  auto bytes = base64url_decode(text);
  if (!bytes) return std::unexpected(ClientError::invalid_input(name));
  return std::move(*bytes);
}

}  // namespace

// Shown to the user as it is: the warning names what must not be done with the request.
ClientError enrollment_integrity_error() {
  return ClientError::integrity_warning(std::string(kEnrollmentIntegrityText));
}

ClientResult<std::optional<std::string>> check_enrollment_request(const State& state,
                                                                  const Pending& pending,
                                                                  ByteView account_fp) {
  std::optional<Bytes> device_nonce = decoded(pending.device_nonce);
  std::optional<Bytes> manager_nonce = kept_for(state.manager_nonces, pending.id);
  // This check runs before any key field is decoded, so a row still waiting for a nonce never
  // reports an input error.
  if (!device_nonce || !manager_nonce) return std::nullopt;

  auto sig_pk = decoded_field(pending.sig_pk, "sig_pk");
  if (!sig_pk) return std::unexpected(sig_pk.error());
  auto kem_pk = decoded_field(pending.kem_pk, "kem_pk");
  if (!kem_pk) return std::unexpected(kem_pk.error());
  // A request without further key sets committed to the encoding of an empty list.
  Bytes extra_keys{0};
  // When present, the decoded list replaces the one-byte empty-list encoding.
  if (pending.extra_keys) {
    auto extra = decoded_field(*pending.extra_keys, "extra_keys");
    if (!extra) return std::unexpected(extra.error());
    extra_keys = std::move(*extra);
  }
  auto commit = decoded_field(pending.commit, "commit");
  if (!commit) return std::unexpected(commit.error());

  // The commitment kept in state is looked up separately, so a row without one reaches evaluation
  // and fails there as an integrity failure.
  const EnrollmentVerdict verdict =
      evaluate_enrollment_row({.id = pending.id,
                               .device_nonce = std::move(device_nonce),
                               .manager_nonce = std::move(manager_nonce),
                               .kept_commit = kept_for(state.manager_commits, pending.id),
                               .sig_pk = std::move(*sig_pk),
                               .kem_pk = std::move(*kem_pk),
                               .extra_keys = std::move(extra_keys),
                               .commit = std::move(*commit)},
                              account_fp);
  switch (verdict.kind) {
    case EnrollmentVerdict::Kind::kCode:
      return verdict.code;
    case EnrollmentVerdict::Kind::kNoCodeYet:
      return std::nullopt;
    case EnrollmentVerdict::Kind::kIntegrityFailure:
      break;
  }
  // Reached only for an integrity failure, since the other two kinds return inside the switch.
  return std::unexpected(enrollment_integrity_error());
}

// A row marked as failed returns the warning even if a code is stored with it.
ClientResult<std::optional<std::string>> approval_code(const PendingEnrollment& row) {
  if (row.integrity_failed) return std::unexpected(enrollment_integrity_error());
  return row.code;
}

}  // namespace vova::client
