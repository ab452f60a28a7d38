#include "tls_connections.h"

#include <sys/socket.h>

namespace vova::test_server {

int TlsConnections::follower_index() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, on_free);
  return index;
}

bool TlsConnections::follow(SSL_CTX& ctx) {
  if (follower_index() < 0) return false;
  SSL_CTX_set_client_hello_cb(&ctx, on_client_hello, this);
  return true;
}

void TlsConnections::shut_down_all() {
  std::lock_guard lock(mutex_);
  // Every socket here is still open: its connection's TLS state is freed, and so leaves
  // this map under the same lock, before the socket is closed and its number reused.
  for (const auto& [ssl, sock] : sockets_) ::shutdown(sock, SHUT_RDWR);
}

// Called for every handshake (twice when the server asks the client to say hello again).
int TlsConnections::on_client_hello(SSL* ssl, int* /*alert*/, void* self) {
  auto* connections = static_cast<TlsConnections*>(self);
  std::lock_guard lock(connections->mutex_);
  if (SSL_set_ex_data(ssl, follower_index(), connections) == 1) {
    connections->sockets_[ssl] = SSL_get_fd(ssl);
  }
  return SSL_CLIENT_HELLO_SUCCESS;
}

void TlsConnections::on_free(void* ssl, void* self, CRYPTO_EX_DATA* /*data*/, int /*index*/,
                             long /*argl*/, void* /*argp*/) {
  if (self == nullptr) return;  // a connection freed before its client said hello
  auto* connections = static_cast<TlsConnections*>(self);
  std::lock_guard lock(connections->mutex_);
  connections->sockets_.erase(static_cast<const SSL*>(ssl));
}

}  // namespace vova::test_server
