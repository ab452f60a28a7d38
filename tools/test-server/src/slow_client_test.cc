// A client on a busy machine can be paused for seconds: between the messages of its
// handshake, and between the handshake and its first request. The server waits for it, as
// a server on the network would, instead of closing the connection under it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "vova/test_server/test_server.h"

namespace vova::test_server {
namespace {

using namespace std::chrono_literals;

// Longer than a handshake may take at the server library's default, and than a first
// request may take at the keep-alive time this server once had.
constexpr auto kHandshakePause = 6s;
constexpr auto kRequestPause = 1500ms;

struct SslCtxDeleter {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslDeleter {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

int connect_to(uint16_t port) {
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (sock >= 0 && ::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(sock);
    return -1;
  }
  return sock;
}

// Stands in for a certificate check that the machine paused; the server's certificate is
// not what this test is about.
int pause_instead_of_checking(X509_STORE_CTX* /*store*/, void* /*arg*/) {
  std::this_thread::sleep_for(kHandshakePause);
  return 1;
}

TEST(TestServerSlowClient, IsServedAfterPausesInItsHandshakeAndBeforeItsRequest) {
  TestServer server;
  server.route("GET", "/ping", [](const auto&, auto& res) { reply_json(res, 200, "pong"); });
  ASSERT_TRUE(server.start());

  std::unique_ptr<SSL_CTX, SslCtxDeleter> ctx(SSL_CTX_new(TLS_client_method()));
  ASSERT_TRUE(ctx);
  SSL_CTX_set_cert_verify_callback(ctx.get(), pause_instead_of_checking, nullptr);
  const int sock = connect_to(server.port());
  ASSERT_GE(sock, 0);
  std::unique_ptr<SSL, SslDeleter> ssl(SSL_new(ctx.get()));
  ASSERT_TRUE(ssl);
  SSL_set_fd(ssl.get(), sock);
  ASSERT_EQ(SSL_connect(ssl.get()), 1);

  std::this_thread::sleep_for(kRequestPause);
  const std::string request = "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(SSL_write(ssl.get(), request.data(), int(request.size())), int(request.size()));
  std::string reply;
  char buffer[4096];
  for (int n; (n = SSL_read(ssl.get(), buffer, sizeof buffer)) > 0;) reply.append(buffer, size_t(n));
  ssl.reset();
  ::close(sock);
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply;
  EXPECT_TRUE(reply.ends_with("\"pong\"")) << reply;
}

}  // namespace
}  // namespace vova::test_server
