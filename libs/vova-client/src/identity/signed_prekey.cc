/*
 * Builds, encodes, decodes and checks prekeys signed by a device key. create fills the fields and
 * signs their encoded body, and encode wraps body and signature in the shared signed-record form.
 * decode reverses that without checking the signature, and verify recomputes the body to check it.
 * The body carries version 1, the kind, the device id, the prekey id, the expiry, and the key's
 * suite ahead of the key bytes.
 */
#include "vova/client/identity/signed_prekey.h"

#include "identity/key_set_codec.h"
#include "identity/signed_record.h"
#include "vova/crypto/canon.h"

namespace vova::client {

IdentityResult<SignedPrekey> SignedPrekey::create(const HybridSigningKey& device_key,
                                                  uint8_t kind, std::string_view device_id,
                                                  uint64_t prekey_id, int64_t expires,
                                                  HybridKemPublicKey public_key) {
  // The signature stays empty until the body is signed below; encode_body does not read it.
  SignedPrekey prekey{.kind = kind,
                      .device_id = std::string(device_id),
                      .prekey_id = prekey_id,
                      .expires = expires,
                      .public_key = std::move(public_key)};
  auto body = prekey.encode_body();
  if (!body) return std::unexpected(body.error());
  auto signature = hybrid_sign(device_key, as_bytes(kPrekeyContext), *body);
  if (!signature) return std::unexpected(signature.error());
  prekey.signature = std::move(*signature);
  return prekey;
}

// expires is written as its unsigned bit pattern and decode casts it back, so the round trip keeps
// its value; the suite goes before the key bytes because decode needs it to parse them.
CryptoResult<Bytes> SignedPrekey::encode_body() const {
  return CanonWriter()
      .put_u8(1)
      .put_u8(kind)
      .put_string(device_id)
      .put_u64(prekey_id)
      .put_u64(static_cast<uint64_t>(expires))
      .put_u16(public_key.suite())
      .put_bytes(public_key.to_bytes())
      .into_bytes();
}

CryptoResult<Bytes> SignedPrekey::encode() const {
  auto body = encode_body();
  if (!body) return body;
  return join_signed_record(*body, signature);
}

IdentityResult<SignedPrekey> SignedPrekey::decode(ByteView bytes) {
  auto parts = split_signed_record(bytes);
  if (!parts) return std::unexpected(parts.error());
  CanonReader reader(parts->body);
  auto version = reader.read_u8();
  if (!version) return std::unexpected(version.error());
  if (*version != 1) return std::unexpected(IdentityError::malformed("prekey version"));
  auto kind = reader.read_u8();
  if (!kind) return std::unexpected(kind.error());
  // Any other kind byte is refused before further fields are read.
  if (*kind != kOneTimePrekey && *kind != kSignedPrekey) {
    return std::unexpected(IdentityError::malformed("prekey kind"));
  }
  auto device_id = reader.read_string();
  if (!device_id) return std::unexpected(device_id.error());
  auto prekey_id = reader.read_u64();
  if (!prekey_id) return std::unexpected(prekey_id.error());
  auto expires = reader.read_u64();
  if (!expires) return std::unexpected(expires.error());
  // An unknown suite ends decoding here, as the test with suite 4 shows.
  auto suite = read_known_suite(reader);
  if (!suite) return std::unexpected(suite.error());
  auto key_bytes = reader.read_bytes();
  if (!key_bytes) return std::unexpected(key_bytes.error());
  auto key = HybridKemPublicKey::from_bytes(*suite, *key_bytes);
  if (!key) return std::unexpected(key.error());
  if (auto end = expect_end(reader); !end) return std::unexpected(end.error());
  return SignedPrekey{.kind = *kind,
                      .device_id = std::string(*device_id),
                      .prekey_id = *prekey_id,
                      .expires = static_cast<int64_t>(*expires),
                      .public_key = std::move(*key),
                      .signature = Bytes(parts->signature.begin(), parts->signature.end())};
}

IdentityResult<void> SignedPrekey::verify(const HybridVerifyingKey& device_key,
                                          std::string_view expected_device_id,
                                          int64_t now) const {
  // Order matters: a foreign device id fails before the signature is checked, and the expiry is
  // checked only after a good signature; now equal to expires still passes.
  if (device_id != expected_device_id) {
    return std::unexpected(IdentityError::malformed("prekey device mismatch"));
  }
  auto body = encode_body();
  // A body that cannot be encoded is reported as a bad signature.
  if (!body || !hybrid_verify(device_key, as_bytes(kPrekeyContext), *body, signature)) {
    return std::unexpected(IdentityError::invalid_signature("prekey"));
  }
  if (now > expires) return std::unexpected(IdentityError::not_valid_now());
  return {};
}

}  // namespace vova::client
