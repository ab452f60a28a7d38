/*
 * Loads the test server's certificate and key from PEM into a TLS context, and keeps, per
 * connection, the ALPN names its client offered, without ever choosing one. set_up_server_tls
 * installs keep_offer, which parses the offer into a vector stored in the connection's slot from
 * offer_index. free_offer deletes that vector when the connection is freed, and alpn_offered
 * copies it out.
 */
#include "server_tls.h"

#include <openssl/pem.h>

#include <memory>

namespace vova::test_server {
namespace {

// Runs when an SSL is freed; with nothing stored, offer is null and the delete does nothing.
void free_offer(void* /*parent*/, void* offer, CRYPTO_EX_DATA* /*ad*/, int /*index*/,
                long /*argl*/, void* /*argp*/) {
  delete static_cast<std::vector<std::string>*>(offer);
}

int offer_index() {
  // Allocated once per process; a negative index makes set_up_server_tls fail.
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, free_offer);
  return index;
}

// Called only when the client sends the ALPN extension; `in` is its wire-format list of
// length-prefixed names. Declining leaves the connection on HTTP/1.1.
int keep_offer(SSL* ssl, const unsigned char** /*out*/, unsigned char* /*out_length*/,
               const unsigned char* in, unsigned int in_length, void* /*arg*/) {
  auto offer = std::make_unique<std::vector<std::string>>();
  unsigned int at = 0;
  while (at < in_length) {
    unsigned int length = in[at++];
    // A length running past the end stops parsing and keeps the names read so far:
    // {2,'h','2',9,'x'} yields only "h2".
    if (length > in_length - at) break;
    offer->emplace_back(reinterpret_cast<const char*>(in + at), length);
    at += length;
  }
  auto* previous = static_cast<std::vector<std::string>*>(SSL_get_ex_data(ssl, offer_index()));
  // On failure the unique_ptr frees the new list and the earlier one stays; on success an earlier
  // hello's list is deleted.
  if (SSL_set_ex_data(ssl, offer_index(), offer.get()) == 1) {
    offer.release();
    delete previous;
  }
  return SSL_TLSEXT_ERR_NOACK;
}

struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Deleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

std::unique_ptr<BIO, BioDeleter> memory_bio(std::string_view pem) {
  return std::unique_ptr<BIO, BioDeleter>(BIO_new_mem_buf(pem.data(), int(pem.size())));
}

}  // namespace

bool set_up_server_tls(SSL_CTX& ctx, std::string_view cert_pem, std::string_view key_pem) {
  auto cert_bio = memory_bio(cert_pem);
  auto key_bio = memory_bio(key_pem);
  if (!cert_bio || !key_bio) return false;
  std::unique_ptr<X509, X509Deleter> cert(
      PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr));
  std::unique_ptr<EVP_PKEY, KeyDeleter> key(
      PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
  if (!cert || !key || offer_index() < 0) return false;
  SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
  SSL_CTX_set_alpn_select_cb(&ctx, keep_offer, nullptr);
  return SSL_CTX_use_certificate(&ctx, cert.get()) == 1 &&
         SSL_CTX_use_PrivateKey(&ctx, key.get()) == 1 && SSL_CTX_check_private_key(&ctx) == 1;
}

std::vector<std::string> alpn_offered(const SSL* ssl) {
  auto* offer = static_cast<std::vector<std::string>*>(SSL_get_ex_data(ssl, offer_index()));
  // Returns a copy, so the caller keeps nothing tied to the connection's lifetime.
  return offer != nullptr ? *offer : std::vector<std::string>{};
}

}  // namespace vova::test_server
