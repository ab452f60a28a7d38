// Folders and programs of the build machine that tests open at run time. A test program
// defines those it uses from its build (vova_test's PATHS).
#pragma once

namespace vova::testing {

extern const char kCryptoTestData[];    // libs/vova-crypto/testdata
extern const char kClientTestData[];    // libs/vova-client/testdata
extern const char kTestServerProgram[];  // the vova-test-server program
extern const char kDevBridgeProgram[];   // the vova_devbridge program

}  // namespace vova::testing
