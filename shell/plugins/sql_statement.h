// Running one SQL statement on an open SQLite connection: binding the page's values and mapping
// the result rows.
//
// Binding: null as NULL, text as TEXT, every number (whole or not) as a 64-bit float; SQLite's
// column affinity then stores whole numbers in INTEGER columns as integers, and a number in a
// TEXT column as its text form ("12.0"). Other kinds of value are refused.
// Mapping: by the storage class each value has in its row, never by the declared type; keys in
// the order of the statement's columns.
#pragma once

#include <sqlite3.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "shell/plugin.h"
#include "shell/result.h"

namespace pelmora::bridges::sql {

using shell::Json;

struct ExecuteOutcome {
  std::int64_t rowsAffected = 0;
  std::int64_t lastInsertId = 0;
};

// "error returned from database: (code: N) message" for the connection's last failure.
std::string databaseError(sqlite3* db);

Result<ExecuteOutcome> execute(sqlite3* db, const std::string& query, const Json& values);
Result<Json> select(sqlite3* db, const std::string& query, const Json& values);

// Runs the statements of one batch: each distinct query text is prepared once, the first time it
// comes, and bound again for every later row, so a rewrite of many rows parses its SQL once.
class BatchRunner {
 public:
  explicit BatchRunner(sqlite3* db) : db_(db) {}

  Result<ExecuteOutcome> execute(const std::string& query, const Json& values);
  // The query once per row of `columns`, a list of lists of one length, giving each outcome to
  // `ran` in row order; stops at the first failure.
  Result<Done> executeRows(const std::string& query, const Json& columns,
                           const std::function<void(const ExecuteOutcome&)>& ran);

 private:
  using StatementPtr = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

  Result<sqlite3_stmt*> prepared(const std::string& query);

  sqlite3* db_;
  std::unordered_map<std::string, StatementPtr> prepared_;
};

// Text as a JSON string, invalid UTF-8 sequences replaced so the answer can always be sent.
std::string validUtf8(std::string_view text);

}  // namespace pelmora::bridges::sql
