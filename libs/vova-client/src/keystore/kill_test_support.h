// Kill tests: an operation run in a child process that is ended with SIGKILL part way, as a
// crash or a power cut ends a program, and what must hold of its profile afterwards. The
// moments of the kills are spread over the time one whole run takes on this machine and in
// this build (a sanitizer build is several times slower), so they land inside the operation
// wherever the tests run.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "vova/client/keystore/profile_lock.h"

namespace vova::client::testing {

// Lets the child tell the test what it got done (a message the server acknowledged, an
// entry it filed) before it is killed; each report is one line without line breaks. A work
// reports at least once when its operation succeeds.
using ChildReport = std::function<void(std::string_view)>;
using ChildWork = std::function<void(const ChildReport&)>;

struct KilledRun {
  bool finished = false;             // the work ended before the kill came
  std::vector<std::string> reports;  // in the order the child made them
};

// Runs `work` in a forked child that ends with _exit (no destructors, no cleanup) once the
// work returns; with `kill_after`, the child is sent SIGKILL that long after it was forked.
inline KilledRun run_child(const ChildWork& work,
                           std::optional<std::chrono::nanoseconds> kill_after = std::nullopt) {
  KilledRun run;
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) {
    ADD_FAILURE() << "no pipe";
    return run;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    work([out = pipe_ends[1]](std::string_view line) {
      const std::string text = std::string(line) + "\n";
      (void)!::write(out, text.data(), text.size());
    });
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  if (child < 0) {
    ADD_FAILURE() << "fork failed";
    ::close(pipe_ends[0]);
    return run;
  }
  int status = 0;
  pid_t reaped = 0;
  if (kill_after) {
    const auto deadline = std::chrono::steady_clock::now() + *kill_after;
    while (std::chrono::steady_clock::now() < deadline &&
           (reaped = ::waitpid(child, &status, WNOHANG)) == 0) {
      std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(
          deadline - std::chrono::steady_clock::now(), std::chrono::milliseconds(1)));
    }
    if (reaped == 0) ::kill(child, SIGKILL);
  }
  if (reaped == 0) reaped = ::waitpid(child, &status, 0);
  EXPECT_EQ(reaped, child);
  run.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(pipe_ends[0]);
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    run.reports.push_back(text.substr(start, end - start));
  }
  return run;
}

// One whole run of `work`, which must succeed (report something), then `kills` runs killed
// at moments spread evenly from its start to its end; `check` follows each run, the whole
// one included, traced with its moment.
inline void kill_during(int kills, const ChildWork& work,
                        const std::function<void(const KilledRun&)>& check) {
  const auto started = std::chrono::steady_clock::now();
  const KilledRun whole = run_child(work);
  const auto duration = std::chrono::steady_clock::now() - started;
  {
    SCOPED_TRACE("the whole run");
    EXPECT_TRUE(whole.finished);
    EXPECT_FALSE(whole.reports.empty()) << "the operation did not succeed";
    check(whole);
  }
  const auto in_ms = [](std::chrono::nanoseconds t) {
    return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(t).count() / 1000.0);
  };
  for (int k = 0; k < kills; ++k) {
    const std::chrono::nanoseconds at = duration * k / kills;
    SCOPED_TRACE("killed " + in_ms(at) + " ms into a run of " + in_ms(duration) + " ms");
    check(run_child(work, at));
  }
}

// No hold on the profile is left: the lock of a killed program went with it.
inline void expect_profile_free(const std::filesystem::path& profile) {
  auto hold = ProfileLock::take(profile);
  ASSERT_TRUE(hold) << hold.error().message();
  EXPECT_TRUE(*hold) << "the profile is still held";
}

// Nothing a killed program was working on is left in any folder of the profile: no
// temporary file of a save (".tmp…"), no working file in its tmp folder (attachments
// being sealed, downloads, backups).
inline void expect_no_working_files(const std::filesystem::path& profile) {
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(profile, error), end; !error && it != end;
       it.increment(error)) {
    const std::filesystem::path& path = it->path();
    EXPECT_FALSE(path.filename().string().starts_with(".tmp")) << path;
    EXPECT_FALSE(path.parent_path() == profile / "tmp" && it->is_regular_file()) << path;
  }
  EXPECT_FALSE(error) << error.message();
}

}  // namespace vova::client::testing
