// What the file-transfer benchmarks share: a scratch folder, a source file of a given size,
// the wall clock, and the process's resident size as the kernel reports it.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace vova::bench {

inline constexpr uint64_t kMiB = 1 << 20;

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A kernel value of /proc/self/status in KiB ("VmRSS", "VmHWM").
inline uint64_t status_kib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10);
  }
  return 0;
}

// Lets VmHWM start again from the current resident size.
inline void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// `size` bytes that differ from block to block, so nothing on the way can shortcut them.
inline void write_source(const std::filesystem::path& path, uint64_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string block(kMiB, '\0');
  for (uint64_t done = 0; done < size; done += kMiB) {
    for (size_t i = 0; i < block.size(); i += 64) block[i] = static_cast<char>(done / kMiB + i);
    out.write(block.data(), static_cast<std::streamsize>(std::min(kMiB, size - done)));
  }
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class Scratch {
 public:
  explicit Scratch(const std::string& name) {
    std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
    path_ = ::mkdtemp(pattern.data());
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vova::bench
