/*
 * A writer thread appends pieces to a file and reports each one through FileGrowth, while the test
 * thread reads through GrowingFileReader. The test checks that the reader gets exactly the
 * appended bytes and then ends in the end of data or in an error, as the writer's end dictates.
 */
#include "growing_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "keystore/test_support.h"

namespace vova::client {
namespace {

struct GrowthCase {
  const char* name;
  std::vector<std::string> pieces;  // appended one at a time; none: the file is never made
  bool complete;
  std::string expected;
  bool ends_in_error;
};

// Everything the reader gets until the end of data or an error.
std::pair<std::string, bool> read_all(GrowingFileReader& reader) {
  std::string got;
  // A three-byte buffer forces reads that stop partway through a piece and others that span piece
  // boundaries.
  uint8_t block[3];
  for (;;) {
    auto n = reader.read(block);
    if (!n) return {got, true};
    if (*n == 0) return {got, false};
    got.append(reinterpret_cast<const char*>(block), *n);
  }
}

TEST(GrowingFileReaderTest, ReadsWhatTheWriterAppendsUntilItEnds) {
  // A file that was never made is an error even when the writer ended complete, because the reader
  // can never open it.
  const GrowthCase cases[] = {
      {"whole file", {"abc", "defg", "", "h"}, true, "abcdefgh", false},
      {"empty file", {""}, true, "", false},
      {"failed after some bytes", {"abc", "de"}, false, "abcde", true},
      {"never made, failed", {}, false, "", true},
      {"never made, ended", {}, true, "", true},
  };
  for (const GrowthCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchDir dir;
    const std::filesystem::path path = dir.path() / "download";
    FileGrowth growth;
    GrowingFileReader reader(path, growth);
    std::thread writer([&] {
      for (const std::string& piece : c.pieces) {
        std::ofstream(path, std::ios::binary | std::ios::app) << piece;
        growth.grew();
      }
      growth.ended(c.complete);
    });
    const auto [got, failed] = read_all(reader);
    writer.join();
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(failed, c.ends_in_error);
  }
}

}  // namespace
}  // namespace vova::client
