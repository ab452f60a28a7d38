// Folders and programs of the build machine that tests and benchmarks open at run time. A
// program defines those it uses from its build (vova_build_paths).
#pragma once

namespace vova::testing {

extern const char kCryptoTestData[];    // libs/vova-crypto/testdata
extern const char kClientTestData[];    // libs/vova-client/testdata
extern const char kTestServerProgram[];  // the vova-test-server program
extern const char kDevBridgeProgram[];   // the vova_devbridge program
extern const char kDesktopProgram[];     // the vova_desktop program
extern const char kFirstContentBench[];  // the vova_first_content_bench program

}  // namespace vova::testing
