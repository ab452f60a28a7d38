// The connections a TLS server is serving, each known from its client's first message until
// its TLS state is freed, which the server library does before it closes the socket. Stopping
// the server shuts them down, so that a connection waiting for its next request ends at once
// instead of when its keep-alive wait runs out.
#pragma once

#include <openssl/ssl.h>

#include <map>
#include <mutex>

namespace vova::test_server {

class TlsConnections {
 public:
  TlsConnections() = default;
  TlsConnections(const TlsConnections&) = delete;
  TlsConnections& operator=(const TlsConnections&) = delete;

  // Follows every connection made with `ctx` from now on. This object must outlive them.
  bool follow(SSL_CTX& ctx);
  // Ends both directions of every connection followed and not yet freed.
  void shut_down_all();

 private:
  // The index of the connection's own pointer to this object, set once it is followed.
  static int follower_index();
  static int on_client_hello(SSL* ssl, int* alert, void* self);
  static void on_free(void* ssl, void* self, CRYPTO_EX_DATA* data, int index, long argl, void* argp);

  std::mutex mutex_;
  std::map<const SSL*, int> sockets_;
};

}  // namespace vova::test_server
