// Files for the vault tests: reading and writing whole files, and a client of this test
// program's device in its own scratch account folder.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "keystore/test_support.h"

namespace vova::client::testing {

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string read_file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Large files, written and compared a mebibyte at a time, never held in memory: each
// mebibyte differs from the others, so that a part misplaced, repeated or left out shows.
inline constexpr size_t kLargeChunk = size_t{1} << 20;

inline void fill_large_chunk(std::string& chunk, uint64_t n) {
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((i * 31 + n * 7 + i / 4096) & 0xff);
}

inline void write_large_file(const std::filesystem::path& path, uint64_t chunks) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string chunk(kLargeChunk, '\0');
  for (uint64_t n = 0; n < chunks; ++n) {
    fill_large_chunk(chunk, n);
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  }
  ASSERT_TRUE(out.flush());
}

// Whether the file holds exactly what write_large_file wrote.
inline bool holds_large_file(const std::filesystem::path& path, uint64_t chunks) {
  std::error_code error;
  if (std::filesystem::file_size(path, error) != chunks * kLargeChunk || error) return false;
  std::ifstream in(path, std::ios::binary);
  std::string expected(kLargeChunk, '\0');
  std::string got(kLargeChunk, '\0');
  for (uint64_t n = 0; n < chunks; ++n) {
    fill_large_chunk(expected, n);
    if (!in.read(got.data(), static_cast<std::streamsize>(got.size())) || got != expected) return false;
  }
  return true;
}

// The permission bits of a file or folder, links not followed.
inline unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// The names in a folder, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline State vault_account_state() {
  State state;
  state.account_id = "6f1c1e0e-3c51-4c6c-9d1e-1f0e5d3a2b11";
  state.device_id = "0c2d7b55-8a8e-4f2e-bb54-3d7e1a9f0a42";
  return state;
}

// A scratch folder holding the account folder "profile" and room beside it.
class VaultTest : public ::testing::Test {
 protected:
  std::filesystem::path profile() const { return scratch_.path() / "profile"; }
  std::filesystem::path outside(const std::string& name) const { return scratch_.path() / name; }

  ScratchDir scratch_;
  bool made_ = std::filesystem::create_directory(profile());
  Client client_ = make_client(profile(), device().secrets, vault_account_state());
};

}  // namespace vova::client::testing
