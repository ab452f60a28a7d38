// The root certificate authorities that API and blob connections trust, as one PEM text.
// Generated at build time from data/roots.pem (see data/README.md).
#pragma once

#include <string_view>

namespace vova::client {

extern const std::string_view kRootCertificatesPem;

}  // namespace vova::client
