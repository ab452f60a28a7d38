// A file system of its own for a test, small enough to fill: a tmpfs mounted on a private
// folder. Filled up, every write that needs room fails with ENOSPC as on a full disk,
// while reading goes on. Mounting needs the right to (root in the test container); a test
// skips when it has none.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace vova::desktop::testing {

class SmallDisk {
 public:
  explicit SmallDisk(size_t bytes = size_t{16} << 20) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vova-disk-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      why_ = std::strerror(errno);
      return;
    }
    path_ = pattern;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("vova-test-disk", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      why_ = std::string("mount: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }

  bool mounted() const { return mounted_; }
  // Why it is not mounted.
  const std::string& why() const { return why_; }
  const std::filesystem::path& path() const { return path_; }

  // Takes up all the room left, with a file at the top of the disk.
  void fill() {
    const int fd = ::open(filler().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::vector<char> block(size_t{1} << 16, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }
  void make_room() {
    std::error_code ignored;
    std::filesystem::remove(filler(), ignored);
  }

 private:
  std::filesystem::path filler() const { return path_ / ".filler"; }

  std::filesystem::path path_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace vova::desktop::testing
