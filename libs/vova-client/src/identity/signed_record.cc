/*
 * Splits and joins the two-field signed record shared by prekeys and revocations. Split refuses
 * anything left after the signature through expect_end, which the record decoders also call after
 * reading their bodies.
 */
#include "identity/signed_record.h"

namespace vova::client {

IdentityResult<SignedParts> split_signed_record(ByteView bytes) {
  CanonReader reader(bytes);
  auto body = reader.read_bytes();
  if (!body) return std::unexpected(body.error());
  auto signature = reader.read_bytes();
  if (!signature) return std::unexpected(signature.error());
  if (auto end = expect_end(reader); !end) return std::unexpected(end.error());
  return SignedParts{*body, *signature};
}

CryptoResult<Bytes> join_signed_record(ByteView body, ByteView signature) {
  return CanonWriter().put_bytes(body).put_bytes(signature).into_bytes();
}

IdentityResult<void> expect_end(const CanonReader& reader) {
  if (reader.remaining() != 0) return std::unexpected(CryptoError::malformed("trailing bytes"));
  return {};
}

}  // namespace vova::client
