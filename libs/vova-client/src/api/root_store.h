// The certificate store that TLS connections check servers against: the compiled-in roots
// and a configuration's extra roots, parsed once per process for each set of extra roots.
// Handing libcurl the roots as text made it parse all of them again for every new
// connection, in the middle of the handshake: a cost in CPU per connection, and seconds on a
// busy machine, long enough for a server to give up on the handshake.
#pragma once

#include <openssl/types.h>

#include <string_view>

namespace vova::client {

// The store for these extra roots (PEM, possibly empty), shared and never freed; null when
// a root does not parse. A store is only read once made: callers must not change it.
X509_STORE* shared_root_store(std::string_view extra_roots_pem);

}  // namespace vova::client
