// StateStore: the service's state on disk, one SQLite file in a data folder. The state is a
// set of rows, each a JSON document named by its part ("accounts", "prekeys"...) and a key
// within the part. A write puts and removes the rows it is given, all in one transaction,
// so a crash leaves either the old state or the new one; the other rows are not touched,
// so that its cost follows the change, not the state.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

struct sqlite3;

namespace vova::test_server {

// (part, key) -> the row's JSON document as text.
using StateRows = std::map<std::pair<std::string, std::string>, std::string>;
// (part, key) -> the row's new JSON document as text, or none when the row goes.
using StateChanges = std::map<std::pair<std::string, std::string>, std::optional<std::string>>;

class StateStore {
 public:
  // Opens or creates `dir`/state.sqlite, creating the folder (mode 0700) when it is missing.
  // The file stays locked while the store is open: a second server on
  // the same folder is refused rather than overwriting the first one's state.
  static std::expected<std::unique_ptr<StateStore>, std::string> open(
      const std::filesystem::path& dir);
  StateStore(const StateStore&) = delete;
  StateStore& operator=(const StateStore&) = delete;
  ~StateStore();

  // Every stored row.
  std::expected<StateRows, std::string> read() const;

  // Puts the rows that have a document and removes those that have none. On failure
  // nothing changes on disk.
  std::expected<void, std::string> write(const StateChanges& changes);

 private:
  explicit StateStore(sqlite3* db) : db_(db) {}

  sqlite3* db_;
};

}  // namespace vova::test_server
