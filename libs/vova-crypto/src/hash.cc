/*
 * SHA-384 hashing over OpenSSL, either in one shot or with framing that separates inputs, plus key
 * derivation through HKDF. labelled_hash and LabelledHasher feed the label into one context as a
 * u32 big-endian length and its bytes. Each part then follows as a u64 big-endian length and its
 * bytes, so moving bytes from one part to another changes the digest. derive_key passes the label
 * as HKDF salt and again inside info. Any OpenSSL failure while hashing aborts the process instead
 * of returning an error.
 */
#include "vova/crypto/hash.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>

#include "vova/crypto/hkdf.h"

namespace vova {
namespace {

// Fetched once: an implicit fetch on every call costs more than hashing a short input.
const EVP_MD* sha384_md() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA384", nullptr);
  if (md == nullptr) std::abort();
  return md;
}

// Writes the low n bytes of v most significant first: v = 12, n = 4 gives 00 00 00 0c.
void put_be(uint8_t* out, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}

EVP_MD_CTX* new_sha384_ctx() {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr || EVP_DigestInit_ex(ctx, sha384_md(), nullptr) != 1) std::abort();
  return ctx;
}

void update(EVP_MD_CTX* ctx, const uint8_t* data, size_t n) {
  // Empty input skips OpenSSL entirely, so an empty label or part contributes only its length
  // prefix.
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
  // A length other than 48 would leave part of the digest unwritten, so that also aborts.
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

CryptoResult<DerivedKey> derive_key(ByteView key_material, std::string_view label,
                                    ByteView context) {
  // info is u16be(label length) || label || context; a 16-byte label makes it start with 00 10.
  SecretBytes info(2 + label.size() + context.size());
  put_be(info.data(), label.size(), 2);
  std::copy(label.begin(), label.end(), info.begin() + 2);
  std::copy(context.begin(), context.end(), info.begin() + 2 + label.size());

  DerivedKey out;
  if (auto derived = hkdf_sha384(as_bytes(label), key_material, info, out.span()); !derived) {
    return std::unexpected(derived.error());
  }
  return out;
}

}  // namespace vova
