#include "api/root_store.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "api/root_certificates.h"

namespace vova::client {
namespace {

struct StoreDeleter {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using Store = std::unique_ptr<X509_STORE, StoreDeleter>;

// Adds every certificate of a PEM text; false when one does not parse.
bool add_pem(X509_STORE& store, std::string_view pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), int(pem.size())),
                                               BIO_free);
  if (!bio) return false;
  std::unique_ptr<STACK_OF(X509_INFO), void (*)(STACK_OF(X509_INFO)*)> infos(
      PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr),
      [](STACK_OF(X509_INFO)* list) { sk_X509_INFO_pop_free(list, X509_INFO_free); });
  if (!infos) return pem.find_first_not_of(" \t\r\n") == std::string_view::npos;
  for (int i = 0; i < sk_X509_INFO_num(infos.get()); ++i) {
    X509_INFO* info = sk_X509_INFO_value(infos.get(), i);
    if (info->x509 == nullptr || X509_STORE_add_cert(&store, info->x509) != 1) return false;
  }
  return true;
}

Store make_store(std::string_view extra_roots_pem) {
  Store store(X509_STORE_new());
  const bool added =
      store && add_pem(*store, kRootCertificatesPem) && add_pem(*store, extra_roots_pem);
  // Reading to the end of a text leaves a note in the thread's error queue, which a later
  // TLS call of this thread would report as its own.
  ERR_clear_error();
  if (!added) return nullptr;
  // The flags libcurl sets on the store of every connection it verifies, set here already:
  // its setting them again then writes the same values into the shared store.
  X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  return store;
}

}  // namespace

X509_STORE* shared_root_store(std::string_view extra_roots_pem) {
  // One entry per configuration of the process: the program's own, and a test root.
  static std::mutex mutex;
  static auto* stores = new std::map<std::string, Store, std::less<>>();
  std::lock_guard lock(mutex);
  auto found = stores->find(extra_roots_pem);
  if (found == stores->end()) {
    Store made = make_store(extra_roots_pem);
    if (!made) return nullptr;
    found = stores->emplace(std::string(extra_roots_pem), std::move(made)).first;
  }
  return found->second.get();
}

}  // namespace vova::client
