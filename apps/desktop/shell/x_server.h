// An X server of a test program's own (Xvfb), for tests of what a real X display does
// differently from Qt's offscreen platform: focus, window titles, the screen's pixels.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace vova::testing {

// Xvfb on a display that it picks itself among the free ones (so that any number of test
// programs start theirs at once), without a window manager; `screen` is WIDTHxHEIGHT.
// The server stays up between clients and ends with the object.
class XServer {
 public:
  explicit XServer(const std::string& screen = "1280x800") {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string size = screen + "x24";
    const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", size.c_str(), "-nolisten", "tcp", "-br", "-noreset", nullptr};
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    // Xvfb writes the display's number once it accepts clients.
    char number[16] = {};
    ssize_t got = 0, at = 0;
    while (pid_ > 0 && at < 15 && (got = ::read(ready[0], number + at, 15 - at)) > 0) {
      at += got;
      if (number[at - 1] == '\n') break;
    }
    ::close(ready[0]);
    if (at > 0 && number[at - 1] == '\n') display_ = ":" + std::string(number, at - 1);
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  ~XServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace vova::testing
