// The proportional set size of a process together with every process below it, as the
// kernel reports it: shared pages (the web engine's libraries, its zygote's copy-on-write
// pages) count once in total across the processes that share them, so the sum is what the
// program costs the machine.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vova::bench {

// The parent of `pid` from /proc/<pid>/stat; the command name may hold spaces or
// parentheses, so the fields are read after its last ')'.
inline std::optional<pid_t> parent_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  char state = 0;
  pid_t parent = 0;
  if (!(rest >> state >> parent)) return std::nullopt;
  return parent;
}

// `root` and all its descendants alive now.
inline std::vector<pid_t> process_tree(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto pid = static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10));
    if (auto parent = parent_of(pid)) children.emplace(*parent, pid);
  }
  std::vector<pid_t> tree = {root};
  for (size_t i = 0; i < tree.size(); ++i) {
    auto [first, last] = children.equal_range(tree[i]);
    for (auto it = first; it != last; ++it) tree.push_back(it->second);
  }
  return tree;
}

struct Rollup {
  uint64_t pss_kib = 0;
  uint64_t rss_kib = 0;
};

// "Pss:" and "Rss:" of /proc/<pid>/smaps_rollup in KiB; none when the process is gone or
// unreadable.
inline std::optional<Rollup> rollup(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  Rollup out;
  bool seen = false;
  while (std::getline(in, line)) {
    if (line.starts_with("Pss:")) {
      out.pss_kib = std::strtoull(line.c_str() + 4, nullptr, 10);
      seen = true;
    } else if (line.starts_with("Rss:")) {
      out.rss_kib = std::strtoull(line.c_str() + 4, nullptr, 10);
    }
  }
  if (!seen) return std::nullopt;
  return out;
}

// PSS splits a shared page among all its users on the machine, other copies of the
// program and other web engine programs included, so the sum also depends on what else
// runs; the RSS sum, which counts shared pages once per process, bounds it from above.
struct TreeMemory {
  uint64_t pss_kib = 0;
  uint64_t rss_kib = 0;
  size_t processes = 0;
};

// Processes that end between the listing and the read are left out.
inline TreeMemory tree_memory(pid_t root) {
  TreeMemory total;
  for (pid_t pid : process_tree(root)) {
    if (auto read = rollup(pid)) {
      total.pss_kib += read->pss_kib;
      total.rss_kib += read->rss_kib;
      ++total.processes;
    }
  }
  return total;
}

}  // namespace vova::bench
