/*
 * Encodes, decodes and issues device revocations. The body is a version byte, the account and
 * device ids, the 48-byte certificate fingerprint, a reason code and a time, wrapped with its
 * signature in the shared signed-record form. issue_revocation signs the body with aik under the
 * revocation context. decode only parses and leaves signature checks to its callers.
 */
#include "vova/client/identity/revocation.h"

#include <algorithm>
#include <array>

#include "identity/signed_record.h"
#include "vova/crypto/canon.h"

namespace vova::client {

// Maps a reason name to its code, counting from 1 in list order, so "retired" gives 3; any other
// text, including a different case, gives 0.
uint8_t revocation_reason_from_text(std::string_view text) {
  static constexpr std::array<std::string_view, 4> kNames = {"lost", "compromised", "retired",
                                                             "superseded"};
  auto it = std::ranges::find(kNames, text);
  return it == kNames.end() ? 0 : static_cast<uint8_t>(it - kNames.begin() + 1);
}

CryptoResult<Bytes> Revocation::encode_body() const {
  // The field order here must match decode's reads; the signature covers only these bytes.
  return CanonWriter()
      .put_u8(1)
      .put_string(account_id)
      .put_string(device_id)
      .put_raw(cert_fp)
      .put_u8(reason)
      .put_u64(time)
      .into_bytes();
}

CryptoResult<Bytes> Revocation::encode() const {
  auto body = encode_body();
  if (!body) return body;
  return join_signed_record(*body, signature);
}

IdentityResult<Revocation> Revocation::decode(ByteView bytes) {
  auto parts = split_signed_record(bytes);
  if (!parts) return std::unexpected(parts.error());
  CanonReader reader(parts->body);
  auto version = reader.read_u8();
  if (!version) return std::unexpected(version.error());
  if (*version != 1) return std::unexpected(IdentityError::malformed("revocation version"));
  auto account_id = reader.read_string();
  if (!account_id) return std::unexpected(account_id.error());
  auto device_id = reader.read_string();
  if (!device_id) return std::unexpected(device_id.error());
  auto cert_fp = reader.read_array48();
  if (!cert_fp) return std::unexpected(cert_fp.error());
  auto reason = reader.read_u8();
  if (!reason) return std::unexpected(reason.error());
  // Codes above the maximum are refused; 0 passes this check.
  if (*reason > kMaxRevocationReason) {
    return std::unexpected(IdentityError::malformed("revocation reason"));
  }
  auto time = reader.read_u64();
  if (!time) return std::unexpected(time.error());
  if (auto end = expect_end(reader); !end) return std::unexpected(end.error());
  return Revocation{
      .account_id = std::string(*account_id),
      .device_id = std::string(*device_id),
      .cert_fp = *cert_fp,
      .reason = *reason,
      .time = *time,
      .signature = Bytes(parts->signature.begin(), parts->signature.end()),
  };
}

IdentityResult<Revocation> issue_revocation(const HybridSigningKey& aik, const DeviceCert& cert,
                                            uint8_t reason, uint64_t time) {
  // The fingerprint ties the revocation to this exact certificate, not only to the device id.
  auto cert_fp = cert.fingerprint();
  if (!cert_fp) return std::unexpected(cert_fp.error());
  Revocation revocation{.account_id = cert.account_id,
                        .device_id = cert.device_id,
                        .cert_fp = *cert_fp,
                        .reason = reason,
                        .time = time};
  auto body = revocation.encode_body();
  if (!body) return std::unexpected(body.error());
  auto signature = hybrid_sign(aik, as_bytes(kRevocationContext), *body);
  if (!signature) return std::unexpected(signature.error());
  // The signature is set after encoding, since encode_body leaves it out.
  revocation.signature = std::move(*signature);
  return revocation;
}

}  // namespace vova::client
