// vova-test-server: the test server as a program, for trying the client by hand. It serves
// over TLS on a free port of 127.0.0.1 until it receives SIGINT or SIGTERM.
//   vova-test-server [--ca-out FILE]
// --ca-out writes the test CA's certificate, which a client must trust to connect.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string_view>

#include "vova/test_server/api_service.h"
#include "vova/test_server/test_pki.h"
#include "vova/test_server/test_server.h"

int main(int argc, char** argv) {
  using namespace vova::test_server;
  if (argc == 3 && std::string_view(argv[1]) == "--ca-out") {
    std::ofstream out(argv[2], std::ios::binary);
    out << kTestCaPem;
    if (!out.flush()) {
      std::fprintf(stderr, "cannot write %s\n", argv[2]);
      return 1;
    }
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: %s [--ca-out FILE]\n", argv[0]);
    return 2;
  }

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Blocked before the server's threads start, so only sigwait below receives them.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  TestServer server;
  ApiService service(server);
  if (auto started = server.start(); !started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 1;
  }
  std::printf("listening on %s\n", server.origin().c_str());
  std::fflush(stdout);

  int received = 0;
  sigwait(&signals, &received);
  server.stop();
  return 0;
}
