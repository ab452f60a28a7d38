// Test support: a program run as a child process, its first line of output read, stopped
// with SIGTERM as a user stops it or killed as a crash ends it; and what the tests measure
// of it.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace vova::http_guard::testing {

// Under AddressSanitizer freed memory waits in a quarantine, so a program's resident memory
// does not tell what it still holds.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kResidentMemoryCounts = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kResidentMemoryCounts = false;
#else
inline constexpr bool kResidentMemoryCounts = true;
#endif
#else
inline constexpr bool kResidentMemoryCounts = true;
#endif

class ChildProgram {
 public:
  // `environment` entries ("NAME=value") replace or add to the test's own.
  ChildProgram(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& environment = {}) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view inherited = *entry;
      const bool replaced = std::ranges::any_of(environment, [inherited](const std::string& given) {
        return inherited.starts_with(given.substr(0, given.find('=') + 1));
      });
      if (!replaced) envp.push_back(*entry);
    }
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The first line tells where it listens; end of input means it gave up.
    std::unique_ptr<FILE, decltype(&std::fclose)> output(::fdopen(out[0], "r"), &std::fclose);
    char line[512];
    if (output && std::fgets(line, sizeof(line), output.get()) != nullptr) first_line_ = line;
  }
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;
  ~ChildProgram() { stop(); }

  const std::string& first_line() const { return first_line_; }

  // True while the program runs.
  bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

  // Its resident memory in KiB, -1 when it is gone.
  long resident_kib() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    }
    return -1;
  }

  // The exit status after SIGTERM.
  int stop() { return end_with(SIGTERM); }

  // The exit status after SIGKILL, which ends it at once, as a crash or a power cut would.
  int kill() { return end_with(SIGKILL); }

 private:
  int end_with(int signal) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

  pid_t pid_ = -1;
  std::string first_line_;
};

}  // namespace vova::http_guard::testing
