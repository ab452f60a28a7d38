/*
 * Seals and opens values laid out as nonce, ciphertext and tag under AES-256-GCM, using OpenSSL's
 * EVP interface. aead_seal draws a random nonce and passes it to detail::aead_seal_with_nonce.
 * AeadSealStream draws one nonce in begin and absorbs the associated data once. It then encrypts
 * pieces in update and returns only the tag from finish, so the caller joins nonce, pieces and
 * tag. aead_open splits the layout, sets the expected tag and lets the final decrypt call check
 * it. Every failure except a failed random draw is reported as authentication_failed.
 */
#include "vova/crypto/aead.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "aead_internal.h"
#include "vova/crypto/random.h"

namespace vova {
namespace {

// GCM's own limits (NIST SP 800-38D): 2^39 - 256 bits of plaintext, under 2^64 bits of
// associated data.
constexpr uint64_t kMaxPlaintext = (uint64_t{1} << 36) - 32;
// In bytes, 2^39 - 256 bits is 2^36 - 32 bytes, and 2^61 - 1 bytes stays below 2^64 bits.
constexpr uint64_t kMaxAssociatedData = (uint64_t{1} << 61) - 1;

// EVP takes int lengths, so long inputs go through in pieces.
constexpr size_t kMaxUpdate = size_t{1} << 30;

// EVP_CIPHER_CTX_free wipes the key schedule held in the context.
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// The cipher is fetched once, on the first call, and kept for the life of the process. If that
// fetch fails, every call returns null and new_ctx fails.
const EVP_CIPHER* aes256gcm() {
  static const EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  return cipher;
}

bool lengths_allowed(ByteView associated_data, size_t text_size) {
  return text_size <= kMaxPlaintext && associated_data.size() <= kMaxAssociatedData;
}

// Runs the cipher (encrypting or decrypting, as the context was set up) over `in` into
// `out` (same size), after absorbing the associated data.
bool run_gcm(EVP_CIPHER_CTX* ctx, ByteView associated_data, ByteView in, uint8_t* out) {
  int len = 0;
  // Associated data goes in with a null output pointer, which GCM takes as input that is
  // authenticated but not encrypted. It must come before any plaintext.
  for (size_t done = 0; done < associated_data.size();) {
    size_t n = std::min(kMaxUpdate, associated_data.size() - done);
    if (EVP_CipherUpdate(ctx, nullptr, &len, associated_data.data() + done,
                         static_cast<int>(n)) != 1) {
      return false;
    }
    done += n;
  }
  for (size_t done = 0; done < in.size();) {
    // Each update is at most 2^30 bytes, so the int cast cannot overflow. GCM writes as many bytes
    // as it reads, so any other len counts as failure.
    size_t n = std::min(kMaxUpdate, in.size() - done);
    if (EVP_CipherUpdate(ctx, out + done, &len, in.data() + done, static_cast<int>(n)) != 1 ||
        static_cast<size_t>(len) != n) {
      return false;
    }
    done += n;
  }
  return true;
}

// Returns null if the context cannot be made, the cipher was not fetched, or initialisation fails.
// Every caller tests for null.
CipherCtx new_ctx(bool encrypt, AeadKey key, const uint8_t* nonce) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  const EVP_CIPHER* cipher = aes256gcm();
  if (!ctx || cipher == nullptr ||
      EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), nonce, encrypt ? 1 : 0) != 1) {
    return nullptr;
  }
  return ctx;
}

}  // namespace

namespace detail {

CryptoResult<Bytes> aead_seal_with_nonce(AeadKey key,
                                         std::span<const uint8_t, kAeadNonceSize> nonce,
                                         ByteView associated_data, ByteView plaintext) {
  const auto failed = std::unexpected(CryptoError::authentication_failed());
  if (!lengths_allowed(associated_data, plaintext.size())) return failed;

  // Nonce, ciphertext and tag fill the buffer exactly. A 5-byte plaintext gives kAeadOverhead + 5
  // bytes, with the tag starting at kAeadNonceSize + 5.
  Bytes sealed(kAeadOverhead + plaintext.size());
  std::copy(nonce.begin(), nonce.end(), sealed.begin());
  uint8_t* ciphertext = sealed.data() + kAeadNonceSize;
  uint8_t* tag = ciphertext + plaintext.size();

  CipherCtx ctx = new_ctx(true, key, nonce.data());
  uint8_t no_output[kAeadTagSize];  // GCM's final step writes nothing
  int len = 0;
  // On any failure the partly written buffer is dropped, so no ciphertext is returned without its
  // tag.
  if (!ctx || !run_gcm(ctx.get(), associated_data, plaintext, ciphertext) ||
      EVP_EncryptFinal_ex(ctx.get(), no_output, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kAeadTagSize, tag) != 1) {
    return failed;
  }
  return sealed;
}

}  // namespace detail

CryptoResult<Bytes> aead_seal(AeadKey key, ByteView associated_data, ByteView plaintext) {
  // Each call gets a fresh nonce. A failed draw keeps the random source's own error rather than
  // authentication_failed.
  uint8_t nonce[kAeadNonceSize];
  if (auto drawn = fill_random(nonce); !drawn) return std::unexpected(drawn.error());
  return detail::aead_seal_with_nonce(key, nonce, associated_data, plaintext);
}

// A null cipher_ marks a stream that has finished or been moved from, and update and finish then
// fail.
struct AeadSealStream::Cipher {
  CipherCtx ctx;
};

AeadSealStream::AeadSealStream(std::unique_ptr<Cipher> cipher,
                               std::span<const uint8_t, kAeadNonceSize> nonce)
    : cipher_(std::move(cipher)) {
  std::copy(nonce.begin(), nonce.end(), nonce_.begin());
}
AeadSealStream::AeadSealStream(AeadSealStream&&) noexcept = default;
AeadSealStream& AeadSealStream::operator=(AeadSealStream&&) noexcept = default;
AeadSealStream::~AeadSealStream() = default;

CryptoResult<AeadSealStream> AeadSealStream::begin(AeadKey key, ByteView associated_data) {
  uint8_t nonce[kAeadNonceSize];
  if (auto drawn = fill_random(nonce); !drawn) return std::unexpected(drawn.error());
  const auto failed = std::unexpected(CryptoError::authentication_failed());
  // Only the associated data is bounded here. Plaintext is bounded as it arrives, through sealed_.
  if (!lengths_allowed(associated_data, 0)) return failed;
  auto cipher = std::make_unique<Cipher>(new_ctx(true, key, nonce));
  // The associated data is absorbed now, once, so no later update passes any.
  if (!cipher->ctx || !run_gcm(cipher->ctx.get(), associated_data, {}, nullptr)) return failed;
  return AeadSealStream(std::move(cipher), nonce);
}

CryptoResult<void> AeadSealStream::update(ByteView piece, MutableByteView out) {
  const auto failed = std::unexpected(CryptoError::authentication_failed());
  // sealed_ never exceeds kMaxPlaintext, so the subtraction cannot wrap. A piece that would push
  // the total past the GCM limit is refused before the context is touched.
  if (!cipher_ || out.size() != piece.size() || piece.size() > kMaxPlaintext - sealed_) return failed;
  if (!run_gcm(cipher_->ctx.get(), {}, piece, out.data())) return failed;
  sealed_ += piece.size();
  return {};
}

CryptoResult<std::array<uint8_t, kAeadTagSize>> AeadSealStream::finish() {
  const auto failed = std::unexpected(CryptoError::authentication_failed());
  if (!cipher_) return failed;
  std::array<uint8_t, kAeadTagSize> tag;
  uint8_t no_output[kAeadTagSize];  // GCM's final step writes nothing
  int len = 0;
  const bool done = EVP_EncryptFinal_ex(cipher_->ctx.get(), no_output, &len) == 1 &&
                    EVP_CIPHER_CTX_ctrl(cipher_->ctx.get(), EVP_CTRL_GCM_GET_TAG, kAeadTagSize,
                                        tag.data()) == 1;
  // The context is released whether or not the tag came out, so a second finish, or an update
  // after finish, fails.
  cipher_.reset();
  if (!done) return failed;
  return tag;
}

CryptoResult<SecretBytes> aead_open(AeadKey key, ByteView associated_data, ByteView sealed) {
  const auto failed = std::unexpected(CryptoError::authentication_failed());
  if (sealed.size() < kAeadOverhead) return failed;
  ByteView nonce = sealed.first(kAeadNonceSize);
  ByteView ciphertext = sealed.subspan(kAeadNonceSize, sealed.size() - kAeadOverhead);
  ByteView tag = sealed.last(kAeadTagSize);
  if (!lengths_allowed(associated_data, ciphertext.size())) return failed;

  // The tag is set before decrypting and checked by the final call; a plaintext decrypted
  // under a bad tag is wiped by SecretBytes when it goes out of scope unreturned.
  SecretBytes plaintext(ciphertext.size());
  CipherCtx ctx = new_ctx(false, key, nonce.data());
  uint8_t no_output[kAeadTagSize];  // GCM's final step writes nothing
  int len = 0;
  // EVP_CIPHER_CTX_ctrl takes a non-const pointer, so the tag is passed through a local copy.
  uint8_t tag_copy[kAeadTagSize];
  std::copy(tag.begin(), tag.end(), tag_copy);
  if (!ctx ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kAeadTagSize, tag_copy) != 1 ||
      !run_gcm(ctx.get(), associated_data, ciphertext, plaintext.data()) ||
      EVP_DecryptFinal_ex(ctx.get(), no_output, &len) != 1) {
    return failed;
  }
  return plaintext;
}

}  // namespace vova
