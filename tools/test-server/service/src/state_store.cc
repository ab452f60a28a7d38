#include "state_store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace vova::test_server {
namespace {

constexpr int kFormatVersion = 1;

struct StatementCloser {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

std::string failure(sqlite3* db, std::string_view what) {
  return std::string(what) + ": " + sqlite3_errmsg(db);
}

// Fixed statements only: every value from outside goes through bind_texts.
std::expected<void, std::string> run(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return std::unexpected(failure(db, sql));
  }
  return {};
}

std::expected<Statement, std::string> prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
    return std::unexpected(failure(db, sql));
  }
  return Statement(statement);
}

// Binds the texts to the statement's parameters in order and runs it to its end.
std::expected<void, std::string> run_bound(sqlite3* db, sqlite3_stmt* statement,
                                          std::initializer_list<const std::string*> texts) {
  sqlite3_reset(statement);
  int index = 1;
  for (const std::string* text : texts) {
    if (sqlite3_bind_text(statement, index++, text->data(), static_cast<int>(text->size()),
                          SQLITE_STATIC) != SQLITE_OK) {
      return std::unexpected(failure(db, "binding a value"));
    }
  }
  if (sqlite3_step(statement) != SQLITE_DONE) return std::unexpected(failure(db, "writing a row"));
  return {};
}

std::string column_text(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement, column)));
}

std::expected<void, std::string> make_folder(const std::filesystem::path& dir) {
  std::error_code error;
  if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), error);
  if (error) return std::unexpected("cannot create " + dir.parent_path().string() + ": " + error.message());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected("cannot create " + dir.string() + ": " + std::strerror(errno));
  }
  if (!std::filesystem::is_directory(dir, error)) {
    return std::unexpected(dir.string() + " is not a folder");
  }
  // The state holds every account's password digests: a folder made earlier with other
  // modes is closed to others at every start.
  if (::chmod(dir.c_str(), 0700) != 0) {
    return std::unexpected("cannot close " + dir.string() + ": " + std::strerror(errno));
  }
  return {};
}

// Takes the file's lock for as long as the connection lives, lays out or checks the table,
// and switches the file to a write-ahead log.
std::expected<void, std::string> claim_and_lay_out(sqlite3* db) {
  if (auto done = run(db, "PRAGMA locking_mode=EXCLUSIVE"); !done) return done;
  if (sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return std::unexpected(failure(db, "the data folder is in use by another server"));
  }
  int found = -1;
  if (auto version = prepare(db, "PRAGMA user_version")) {
    if (sqlite3_step(version->get()) == SQLITE_ROW) found = sqlite3_column_int(version->get(), 0);
  }
  std::expected<void, std::string> laid_out;
  if (found == 0) {
    laid_out = run(db,
                   "CREATE TABLE state_rows (part TEXT NOT NULL, name TEXT NOT NULL, "
                   "doc TEXT NOT NULL, PRIMARY KEY (part, name)) WITHOUT ROWID;"
                   "PRAGMA user_version=1");
  } else if (found < 0) {
    laid_out = std::unexpected(failure(db, "reading the state file's format"));
  } else if (found != kFormatVersion) {
    laid_out = std::unexpected("the state file has format " + std::to_string(found) +
                               ", this server reads format " + std::to_string(kFormatVersion));
  }
  if (!laid_out) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return laid_out;
  }
  if (auto committed = run(db, "COMMIT"); !committed) return committed;
  // Every request's change is one small transaction. With a write-ahead log it is appended
  // to the log, which is synced when it is folded back into the file, instead of the file
  // and a journal being synced at every commit. A committed change still outlives the
  // server's crash or kill; a machine losing power may lose the last changes, never the
  // file's consistency. The lock held keeps the log's index in memory, with no file beside.
  return run(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL");
}

}  // namespace

std::expected<std::unique_ptr<StateStore>, std::string> StateStore::open(
    const std::filesystem::path& dir) {
  if (auto made = make_folder(dir); !made) return std::unexpected(made.error());
  const std::filesystem::path file = dir / "state.sqlite";
  sqlite3* db = nullptr;
  int opened = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                               nullptr);
  // From here the store owns the connection, also when opening failed.
  std::unique_ptr<StateStore> store(new StateStore(db));
  if (opened != SQLITE_OK) return std::unexpected(failure(db, "cannot open " + file.string()));
  // SQLite gives its journals the modes of the file.
  if (::chmod(file.c_str(), 0600) != 0) {
    return std::unexpected("cannot close " + file.string() + ": " + std::strerror(errno));
  }
  if (auto claimed = claim_and_lay_out(db); !claimed) return std::unexpected(claimed.error());
  return store;
}

StateStore::~StateStore() { sqlite3_close(db_); }

std::expected<StateRows, std::string> StateStore::read() const {
  auto select = prepare(db_, "SELECT part, name, doc FROM state_rows");
  if (!select) return std::unexpected(select.error());
  StateRows rows;
  int step;
  while ((step = sqlite3_step(select->get())) == SQLITE_ROW) {
    rows[{column_text(select->get(), 0), column_text(select->get(), 1)}] =
        column_text(select->get(), 2);
  }
  if (step != SQLITE_DONE) return std::unexpected(failure(db_, "reading the state"));
  return rows;
}

std::expected<void, std::string> StateStore::write(const StateChanges& changes) {
  if (changes.empty()) return {};
  auto upsert = prepare(db_,
                        "INSERT INTO state_rows (part, name, doc) VALUES (?1, ?2, ?3) "
                        "ON CONFLICT (part, name) DO UPDATE SET doc = excluded.doc");
  if (!upsert) return std::unexpected(upsert.error());
  auto remove = prepare(db_, "DELETE FROM state_rows WHERE part = ?1 AND name = ?2");
  if (!remove) return std::unexpected(remove.error());

  auto written = run(db_, "BEGIN IMMEDIATE");
  for (const auto& [name, doc] : changes) {
    if (!written) break;
    written = doc ? run_bound(db_, upsert->get(), {&name.first, &name.second, &*doc})
                  : run_bound(db_, remove->get(), {&name.first, &name.second});
  }
  if (written) written = run(db_, "COMMIT");
  if (!written) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  return written;
}

}  // namespace vova::test_server
