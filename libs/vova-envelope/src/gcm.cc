/*
 * Wraps OpenSSL's EVP interface as an AES-256-GCM sealer and opener. Each constructor binds one
 * cipher context to a 32-byte key, and each seal or open call sets only a new nonce on that
 * context, so the key is installed once. Both calls feed the AAD first with a null output, then
 * the body, then finish. The sealer writes the 16-byte tag after the ciphertext; the opener
 * installs that tag before the final call, which is where it is checked. An OpenSSL failure or a
 * length above INT_MAX aborts the process.
 */
#include "gcm.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <limits>

namespace vova {
namespace {

// OpenSSL fails here only when it cannot allocate or the cipher is missing; the envelope
// cannot go on without AES-GCM.
void check(int ok) {
  if (ok != 1) std::abort();
}

int to_int(size_t n) {
  // OpenSSL takes lengths as int, so a buffer longer than INT_MAX aborts before the narrowing
  // cast.
  if (n > static_cast<size_t>(std::numeric_limits<int>::max())) std::abort();
  return static_cast<int>(n);
}

evp_cipher_ctx_st* new_context(std::span<const uint8_t, 32> key, bool encrypt) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) std::abort();
  // The IV is left null here because every seal or open supplies its own 12-byte nonce.
  check(EVP_CipherInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), nullptr, encrypt ? 1 : 0));
  return ctx;
}

// GCM over empty input must still be handed a valid pointer.
const uint8_t* data_or_empty(ByteView v) {
  static const uint8_t empty = 0;
  return v.empty() ? &empty : v.data();
}

}  // namespace

GcmSealer::GcmSealer(std::span<const uint8_t, 32> key) : ctx_(new_context(key, true)) {}
GcmSealer::~GcmSealer() { EVP_CIPHER_CTX_free(ctx_); }

void GcmSealer::seal(const GcmNonce& nonce, ByteView aad, ByteView plaintext, uint8_t* out) {
  int len = 0;
  check(EVP_EncryptInit_ex(ctx_, nullptr, nullptr, nullptr, nonce.data()));
  check(EVP_EncryptUpdate(ctx_, nullptr, &len, data_or_empty(aad), to_int(aad.size())));
  if (!plaintext.empty()) {
    check(EVP_EncryptUpdate(ctx_, out, &len, plaintext.data(), to_int(plaintext.size())));
  }
  // For GCM the final call writes no bytes, so the tag that follows lands directly after the
  // ciphertext.
  check(EVP_EncryptFinal_ex(ctx_, out + plaintext.size(), &len));
  check(EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_GET_TAG, kGcmTagSize, out + plaintext.size()));
}

GcmOpener::GcmOpener(std::span<const uint8_t, 32> key) : ctx_(new_context(key, false)) {}
GcmOpener::~GcmOpener() { EVP_CIPHER_CTX_free(ctx_); }

bool GcmOpener::open(const GcmNonce& nonce, ByteView aad, ByteView sealed, uint8_t* out) {
  if (sealed.size() < kGcmTagSize) return false;
  const size_t n = sealed.size() - kGcmTagSize;
  int len = 0;
  check(EVP_DecryptInit_ex(ctx_, nullptr, nullptr, nullptr, nonce.data()));
  check(EVP_DecryptUpdate(ctx_, nullptr, &len, data_or_empty(aad), to_int(aad.size())));
  if (n > 0) check(EVP_DecryptUpdate(ctx_, out, &len, sealed.data(), to_int(n)));
  check(EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_TAG, kGcmTagSize,
                            const_cast<uint8_t*>(sealed.data() + n)));
  // The final call returns 1 only if the tag set above matches; on 0 the bytes already written to
  // out must be discarded.
  return EVP_DecryptFinal_ex(ctx_, out + n, &len) == 1;
}

}  // namespace vova
