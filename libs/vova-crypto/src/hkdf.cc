#include "vova/crypto/hkdf.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

namespace vova {

CryptoResult<void> hkdf_sha384(ByteView salt, ByteView key_material, ByteView info,
                               MutableByteView out) {
  static EVP_KDF* hkdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  EVP_KDF_CTX* kctx = hkdf ? EVP_KDF_CTX_new(hkdf) : nullptr;
  if (kctx == nullptr) return std::unexpected(CryptoError::key_derivation_failed());
  // OpenSSL refuses an octet-string parameter whose pointer is null, which is what an
  // empty span may carry; an empty key, salt or info is valid HKDF input.
  static uint8_t empty[1];
  auto octets = [](const char* name, ByteView v) {
    void* data = v.empty() ? empty : const_cast<uint8_t*>(v.data());
    return OSSL_PARAM_construct_octet_string(name, data, v.size());
  };
  char digest_name[] = "SHA384";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest_name, 0),
      octets(OSSL_KDF_PARAM_SALT, salt),
      octets(OSSL_KDF_PARAM_KEY, key_material),
      octets(OSSL_KDF_PARAM_INFO, info),
      OSSL_PARAM_construct_end(),
  };
  const int ok = EVP_KDF_derive(kctx, out.data(), out.size(), params);
  EVP_KDF_CTX_free(kctx);
  if (ok != 1) return std::unexpected(CryptoError::key_derivation_failed());
  return {};
}

}  // namespace vova
