// StateStore: the service's state on disk, one SQLite file in a data folder. The state is a
// set of rows, each a JSON document named by its part ("accounts", "prekeys"...) and a key
// within the part. A write changes only the rows that differ from the stored ones, all in
// one transaction, so a crash leaves either the old state or the new one.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>

struct sqlite3;

namespace vova::test_server {

// (part, key) -> the row's JSON document as text.
using StateRows = std::map<std::pair<std::string, std::string>, std::string>;

class StateStore {
 public:
  // Opens or creates `dir`/state.sqlite, creating the folder (mode 0700) when it is missing,
  // and reads every row. The file stays locked while the store is open: a second server on
  // the same folder is refused rather than overwriting the first one's state.
  static std::expected<std::unique_ptr<StateStore>, std::string> open(
      const std::filesystem::path& dir);
  StateStore(const StateStore&) = delete;
  StateStore& operator=(const StateStore&) = delete;
  ~StateStore();

  // The rows as last written or read.
  const StateRows& rows() const { return stored_; }

  // Makes the stored rows equal to `rows`. On failure nothing changes, on disk or here.
  std::expected<void, std::string> write(const StateRows& rows);

 private:
  explicit StateStore(sqlite3* db) : db_(db) {}

  sqlite3* db_;
  StateRows stored_;
};

}  // namespace vova::test_server
