// Timing the stages of one benchmark iteration separately, so that one run prints the
// ratio between them.
#pragma once

#include <chrono>
#include <ctime>

namespace vova_bench {

// Wall time and this thread's CPU time (user and kernel, so page faults count) of a stage,
// summed over the iterations. CPU time keeps its meaning on a loaded machine.
struct Stage {
  double wall_ms = 0, cpu_ms = 0;

  template <typename F>
  double time(F&& f) {
    const auto wall = std::chrono::steady_clock::now();
    const double cpu = thread_cpu_ms();
    f();
    cpu_ms += thread_cpu_ms() - cpu;
    const double elapsed =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall)
            .count();
    wall_ms += elapsed;
    return elapsed;
  }

  static double thread_cpu_ms() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
  }
};

}  // namespace vova_bench
