// Thin SQLite layer for the demo server.
#include "db.h"

namespace pelmora::demo {
namespace {

// Runs SQL on one SQLite connection and hands result rows back as JSON. Queries and single
// statements go through a shared step that compiles the SQL and binds its values, and the owner it
// returns finalizes the statement on every way out, a throw included. Failures surface as DbError,
// except on opening, which returns null and fills the error text. The Db methods take no lock
// themselves: Tx holds the connection's mutex from before BEGIN until after COMMIT or ROLLBACK, so
// threads sharing a Db must work inside a Tx.
struct StatementDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

Statement prepare(sqlite3* db, const std::string& sql, const SqlParams& params) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    throw DbError(std::string("prepare failed: ") + sqlite3_errmsg(db));
  }
  // Owned before the first bind, so a throw in the loop below still finalizes the statement.
  Statement stmt(raw);
  for (size_t i = 0; i < params.size(); ++i) {
    // SQLite numbers parameters from 1, so params[0] fills the first placeholder at index 1.
    const int index = static_cast<int>(i) + 1;
    const SqlValue& value = params[i];
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::nullptr_t>(value)) {
      rc = sqlite3_bind_null(raw, index);
    } else if (const auto* n = std::get_if<int64_t>(&value)) {
      rc = sqlite3_bind_int64(raw, index, *n);
    } else if (const auto* d = std::get_if<double>(&value)) {
      rc = sqlite3_bind_double(raw, index, *d);
    } else {
      const auto& text = std::get<std::string>(value);
      // SQLITE_TRANSIENT has SQLite copy the bytes, so the statement does not depend on how long
      // the caller's params live.
      rc = sqlite3_bind_text(raw, index, text.data(), static_cast<int>(text.size()),
                             SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK)
      throw DbError(std::string("bind failed: ") + sqlite3_errmsg(db));
  }
  return stmt;
}

Json columnValue(sqlite3_stmt* stmt, int col) {
  switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER:
      return static_cast<int64_t>(sqlite3_column_int64(stmt, col));
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt, col);
    case SQLITE_NULL:
      return nullptr;
    default: {
      // The text is fetched before its length because fetching may convert the value, and the byte
      // count must be that of the converted text. Blobs take this path too.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
      return std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, col)));
    }
  }
}

}  // namespace

std::unique_ptr<Db> Db::open(const std::string& path, std::string& error) {
  sqlite3* handle = nullptr;
  const int rc =
      sqlite3_open_v2(path.c_str(), &handle,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle that holds the message, so it is read before the
    // close.
    error = handle != nullptr ? sqlite3_errmsg(handle) : "out of memory";
    sqlite3_close(handle);
    return nullptr;
  }
  // Waits up to 5000 ms for another connection's lock before a statement fails as busy.
  sqlite3_busy_timeout(handle, 5000);
  std::unique_ptr<Db> db(new Db(handle));
  try {
    // SQLite keeps this setting per connection, so it has to be set on each open.
    db->script("PRAGMA foreign_keys = ON;");
  } catch (const DbError& e) {
    error = e.what();
    return nullptr;
  }
  return db;
}

Db::~Db() {
  sqlite3_close(handle_);
}

Json Db::rows(const std::string& sql, const SqlParams& params) {
  Statement stmt = prepare(handle_, sql, params);
  Json result = Json::array();
  const int columns = sqlite3_column_count(stmt.get());
  for (;;) {
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE)
      break;
    if (rc != SQLITE_ROW)
      throw DbError(std::string("query failed: ") + sqlite3_errmsg(handle_));
    Json row = Json::object();
    for (int c = 0; c < columns; ++c) {
      // Columns are keyed by name: if two share one, the later value replaces the earlier, so
      // joins need aliases.
      row[sqlite3_column_name(stmt.get(), c)] = columnValue(stmt.get(), c);
    }
    result.push_back(std::move(row));
  }
  return result;
}

std::optional<Json> Db::row(const std::string& sql, const SqlParams& params) {
  // Every matching row is read before the first is kept, so a broad query should carry its own
  // LIMIT.
  Json all = rows(sql, params);
  if (all.empty())
    return std::nullopt;
  return all.front();
}

int64_t Db::run(const std::string& sql, const SqlParams& params) {
  Statement stmt = prepare(handle_, sql, params);
  int rc = sqlite3_step(stmt.get());
  // Rows, as from a RETURNING clause, are discarded; stepping on to the end completes the
  // statement.
  while (rc == SQLITE_ROW)
    rc = sqlite3_step(stmt.get());
  if (rc != SQLITE_DONE)
    throw DbError(std::string("statement failed: ") + sqlite3_errmsg(handle_));
  return sqlite3_changes(handle_);
}

int64_t Db::lastInsertId() const {
  return sqlite3_last_insert_rowid(handle_);
}

void Db::script(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message != nullptr ? message : "unknown error";
    sqlite3_free(message);
    throw DbError("script failed: " + text);
  }
}

// If BEGIN throws, this destructor does not run, but the lock member is still destroyed and frees
// the mutex. IMMEDIATE takes the write lock at once instead of at the first write.
Tx::Tx(Db& db) : db_(db), lock_(db.mutex()) {
  db_.script("BEGIN IMMEDIATE");
}

// The body runs before the members are destroyed, so the rollback still happens under the mutex.
Tx::~Tx() {
  if (done_)
    return;
  try {
    db_.script("ROLLBACK");
  } catch (const DbError&) {
    // Nothing more can be done: SQLite has already rolled back on its own.
  }
}

void Tx::commit() {
  db_.script("COMMIT");
  // Set only after COMMIT succeeds; if it throws, the destructor tries a rollback.
  done_ = true;
}

}  // namespace pelmora::demo
