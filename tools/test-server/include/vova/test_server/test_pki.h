// The certificates of the tests, made by the build (make_test_pki.cmake) and compiled in.
#pragma once

#include <string_view>

namespace vova::test_server {

// The CA that tests add to the client's roots to reach the test server.
extern const std::string_view kTestCaPem;
// A CA that signed none of the server's certificates.
extern const std::string_view kOtherCaPem;
// From the test CA, for 127.0.0.1 and localhost.
extern const std::string_view kLoopbackCertPem;
extern const std::string_view kLoopbackKeyPem;
// From the test CA, for the host name wrong-host.example only.
extern const std::string_view kWrongHostCertPem;
extern const std::string_view kWrongHostKeyPem;

}  // namespace vova::test_server
