#include "vova/crypto/hash.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <algorithm>
#include <cstdlib>

#include "hkdf.h"

namespace vova {
namespace {

// Fetched once: an implicit fetch on every call costs more than hashing a short input.
const EVP_MD* sha384_md() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA384", nullptr);
  if (md == nullptr) std::abort();
  return md;
}

void put_be(uint8_t* out, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}

EVP_MD_CTX* new_sha384_ctx() {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr || EVP_DigestInit_ex(ctx, sha384_md(), nullptr) != 1) std::abort();
  return ctx;
}

void update(EVP_MD_CTX* ctx, const uint8_t* data, size_t n) {
  if (n > 0 && EVP_DigestUpdate(ctx, data, n) != 1) std::abort();
}

void absorb_label(EVP_MD_CTX* ctx, std::string_view label) {
  uint8_t len[4];
  put_be(len, label.size(), 4);
  update(ctx, len, 4);
  update(ctx, reinterpret_cast<const uint8_t*>(label.data()), label.size());
}

void absorb_part(EVP_MD_CTX* ctx, ByteView part) {
  uint8_t len[8];
  put_be(len, part.size(), 8);
  update(ctx, len, 8);
  update(ctx, part.data(), part.size());
}

Digest48 finish(EVP_MD_CTX* ctx) {
  Digest48 out;
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(ctx, out.data(), &n) != 1 || n != out.size()) std::abort();
  return out;
}

}  // namespace

Digest48 sha384(ByteView data) {
  Digest48 out;
  unsigned int n = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &n, sha384_md(), nullptr) != 1) {
    std::abort();
  }
  return out;
}

Digest48 labelled_hash(std::string_view label, std::span<const ByteView> parts) {
  EVP_MD_CTX* ctx = new_sha384_ctx();
  absorb_label(ctx, label);
  for (ByteView part : parts) absorb_part(ctx, part);
  Digest48 out = finish(ctx);
  EVP_MD_CTX_free(ctx);
  return out;
}

Digest48 labelled_hash(std::string_view label, std::initializer_list<ByteView> parts) {
  return labelled_hash(label, std::span<const ByteView>(parts.begin(), parts.size()));
}

LabelledHasher::LabelledHasher(std::string_view label) : ctx_(new_sha384_ctx()) {
  absorb_label(ctx_, label);
}

LabelledHasher::~LabelledHasher() { EVP_MD_CTX_free(ctx_); }

void LabelledHasher::add_part(ByteView part) { absorb_part(ctx_, part); }

Digest48 LabelledHasher::finish() { return vova::finish(ctx_); }

namespace detail {

bool hkdf_sha384(ByteView salt, ByteView key_material, ByteView info, MutableByteView out) {
  static EVP_KDF* hkdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  EVP_KDF_CTX* kctx = hkdf ? EVP_KDF_CTX_new(hkdf) : nullptr;
  if (kctx == nullptr) return false;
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
  int ok = EVP_KDF_derive(kctx, out.data(), out.size(), params);
  EVP_KDF_CTX_free(kctx);
  return ok == 1;
}

}  // namespace detail

CryptoResult<DerivedKey> derive_key(ByteView key_material, std::string_view label,
                                    ByteView context) {
  SecretBytes info(2 + label.size() + context.size());
  put_be(info.data(), label.size(), 2);
  std::copy(label.begin(), label.end(), info.begin() + 2);
  std::copy(context.begin(), context.end(), info.begin() + 2 + label.size());

  DerivedKey out;
  if (!detail::hkdf_sha384(as_bytes(label), key_material, info, out.span())) {
    return std::unexpected(CryptoError::key_derivation_failed());
  }
  return out;
}

}  // namespace vova
