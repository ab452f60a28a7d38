/*
 * Wraps lower-level checks so their failures come back as ClientError. Group rule failures become
 * invalid_input carrying the rule's text, and envelope header errors pass through as they are. A
 * KEM public key's suite is chosen from its byte length alone.
 */
#include "vova/client/keystore/client_checks.h"

namespace vova::client {
namespace {

template <typename T>
ClientResult<T> with_group_text(std::expected<T, GroupRuleError> result) {
  if (!result) return std::unexpected(ClientError::invalid_input(std::string(result.error().text)));
  if constexpr (std::is_void_v<T>) return {};
  else return std::move(*result);
}

template <typename T>
ClientResult<T> with_envelope_error(EnvelopeResult<T> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return std::move(*result);
}

}  // namespace

ClientResult<HybridKemPublicKey> parse_kem_public_key_by_length(ByteView bytes) {
  const std::optional<SuiteId> suite = kem_suite_for_public_key_length(bytes.size());
  // A length matching no suite is invalid_input; a matching length with bad content fails later,
  // in from_bytes, with that parser's error.
  if (!suite) return std::unexpected(ClientError::invalid_input("public key"));
  auto key = HybridKemPublicKey::from_bytes(*suite, bytes);
  if (!key) return std::unexpected(key.error());
  return std::move(*key);
}

ClientResult<void> validate_group_meta(const GroupMeta& group) {
  return with_group_text(validate_group(group));
}

ClientResult<GroupReceipt> apply_received_group(std::map<std::string, GroupMeta>& groups,
                                                const GroupMeta& incoming, std::string_view sender,
                                                std::string_view own_account) {
  return with_group_text(receive_group(groups, incoming, sender, own_account));
}

ClientResult<EnvelopeHeader> read_header(ByteSource& source, const AcceptedSuites& accepted) {
  return with_envelope_error(read_envelope_header(source, accepted));
}

ClientResult<EnvelopeHeader> read_header(ByteView envelope, const AcceptedSuites& accepted) {
  return with_envelope_error(read_envelope_header(envelope, accepted));
}

}  // namespace vova::client
