// The test server's TLS side: its certificate, and a record of what clients offer by ALPN.
#pragma once

#include <openssl/ssl.h>

#include <string>
#include <string_view>
#include <vector>

namespace vova::test_server {

// Puts the certificate and key (PEM) into `ctx`, allows TLS 1.2 and 1.3, and makes every
// connection keep the ALPN protocols its client offers. The server never selects one.
bool set_up_server_tls(SSL_CTX& ctx, std::string_view cert_pem, std::string_view key_pem);

// The protocols the client of this connection offered by ALPN, in its order.
std::vector<std::string> alpn_offered(const SSL* ssl);

}  // namespace vova::test_server
