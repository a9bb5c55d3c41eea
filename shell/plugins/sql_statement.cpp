// Statement execution, value binding and row mapping of the SQL bridge.
#include "shell/plugins/sql_statement.h"

#include <memory>

#include "shell/plugins/sql_guard.h"

namespace pelmora::bridges::sql {
namespace {

using StatementPtr = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

// `message` must not be null, since it is appended to a std::string. A refused bind with
// SQLITE_RANGE, for example, reads "error returned from database: (code: 25) " and then the
// library's text for that code.
std::string errorText(int code, const char* message) {
  return "error returned from database: (code: " + std::to_string(code) + ") " + message;
}

// Only the first statement of a query would run, so a query with more is refused outright.
bool holdsAnotherStatement(sqlite3* db, const char* tail) {
  // An empty tail is the common case and is answered without a second compile.
  if (tail == nullptr || *tail == '\0') {
    return false;
  }
  sqlite3_stmt* next = nullptr;
  // The rest is only compiled, not run. Blanks or a comment compile to no statement with
  // SQLITE_OK, so "SELECT 1; -- done" passes. Text that fails to compile also counts as another
  // statement.
  const int rc = sqlite3_prepare_v2(db, tail, -1, &next, nullptr);
  const bool another = rc != SQLITE_OK || next != nullptr;
  sqlite3_finalize(next);
  return another;
}

Result<StatementPtr> prepare(sqlite3* db, const std::string& query) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  // The length counts the terminating NUL that c_str() guarantees, which spares SQLite a copy of
  // the text while compiling.
  const int rc =
      sqlite3_prepare_v2(db, query.c_str(), static_cast<int>(query.size() + 1), &raw, &tail);
  // Ownership is taken before any check, so each early return below finalizes the statement.
  StatementPtr statement(raw, &sqlite3_finalize);
  if (rc != SQLITE_OK) {
    return Failure{databaseError(db)};
  }
  // Empty text or a lone comment compiles with SQLITE_OK and a null statement; stepping that would
  // be misuse.
  if (statement == nullptr) {
    return Failure{"the query holds no SQL statement"};
  }
  if (holdsAnotherStatement(db, tail)) {
    return Failure{"the query holds more than one SQL statement"};
  }
  return statement;
}

// Binds `count` values, the i-th being valueAt(i).
template <typename ValueAt>
Result<Done> bindEach(sqlite3* db, sqlite3_stmt* statement, std::size_t count, ValueAt valueAt) {
  // This is the largest parameter index. Fewer values than slots are accepted and the remaining
  // slots read as NULL; more are refused here, before anything is bound.
  const int slots = sqlite3_bind_parameter_count(statement);
  if (count > static_cast<std::size_t>(slots)) {
    return Failure{errorText(SQLITE_RANGE, sqlite3_errstr(SQLITE_RANGE))};
  }
  for (std::size_t i = 0; i < count; ++i) {
    const Json& value = valueAt(i);
    // SQLite numbers its parameters from 1, so valueAt(0) goes to index 1.
    const int index = static_cast<int>(i) + 1;
    int rc = SQLITE_OK;
    if (value.is_null()) {
      rc = sqlite3_bind_null(statement, index);
    } else if (value.is_number()) {
      // Integers pass through a double as well, which holds whole numbers exactly up to 2^53.
      rc = sqlite3_bind_double(statement, index, value.get<double>());
    } else if (value.is_string()) {
      const auto& text = value.get_ref<const std::string&>();
      // SQLITE_TRANSIENT makes SQLite copy the text, so the statement does not depend on the
      // lifetime of the Json. The explicit size keeps text after an embedded NUL.
      rc = sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
    } else {
      return Failure{"cannot bind value " + std::to_string(index) + ": only null, numbers and " +
                     "text can be bound, not " + value.type_name()};
    }
    if (rc != SQLITE_OK) {
      return Failure{databaseError(db)};
    }
  }
  return Done{};
}

Result<Done> bind(sqlite3* db, sqlite3_stmt* statement, const Json& values) {
  if (!values.is_array()) {
    return Failure{"invalid argument `values`: expected a list"};
  }
  // The explicit return type hands out references into `values`; without it the lambda would copy
  // each value.
  return bindEach(db, statement, values.size(),
                  [&values](std::size_t i) -> const Json& { return values[i]; });
}

Json columnValue(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      return sqlite3_column_int64(statement, column);
    case SQLITE_FLOAT:
      return sqlite3_column_double(statement, column);
    case SQLITE_TEXT: {
      // The text is fetched before its size, because sqlite3_column_text may convert the value and
      // the byte count must describe the converted form.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      const int size = sqlite3_column_bytes(statement, column);
      return validUtf8(std::string_view(text, static_cast<std::size_t>(size)));
    }
    case SQLITE_BLOB: {
      // A zero-length blob comes as a null pointer with size 0, which gives an empty byte list.
      const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
      const int size = sqlite3_column_bytes(statement, column);
      // Braces would pick Json's initializer-list constructor and wrap the bytes in an array.
      // NOLINTNEXTLINE(modernize-return-braced-init-list)
      return Json(std::vector<std::uint8_t>(data, data + size));
    }
    default:
      return nullptr;
  }
}

Result<ExecuteOutcome> step(sqlite3* db, sqlite3_stmt* statement) {
  int rc = SQLITE_ROW;
  // Result rows are stepped over and dropped, so a statement that yields rows still runs to its
  // end.
  while (rc == SQLITE_ROW) {
    rc = sqlite3_step(statement);
  }
  if (rc != SQLITE_DONE) {
    return Failure{databaseError(db)};
  }
  // Both figures are kept per connection, so they must be read before another statement runs on
  // it.
  return ExecuteOutcome{sqlite3_changes64(db), sqlite3_last_insert_rowid(db)};
}

Result<ExecuteOutcome> run(sqlite3* db, sqlite3_stmt* statement, const Json& values) {
  if (auto bound = bind(db, statement, values); !bound) {
    return Failure{bound.error()};
  }
  return step(db, statement);
}

}  // namespace

// Reads the connection's latest error, so call it before any other call on `db` can replace that.
// The extended code tells kinds apart: a broken UNIQUE constraint gives 2067, not the general 19.
std::string databaseError(sqlite3* db) {
  const int code = sqlite3_extended_errcode(db);
  if (code == SQLITE_AUTH) {
    return errorText(code, sqlite3_errmsg(db)) + ": " + lastRefusal();
  }
  return errorText(code, sqlite3_errmsg(db));
}

Result<ExecuteOutcome> execute(sqlite3* db, const std::string& query, const Json& values) {
  auto statement = prepare(db, query);
  if (!statement) {
    return Failure{statement.error()};
  }
  return run(db, statement->get(), values);
}

// The returned pointer stays owned by prepared_ and lives as long as the runner. A query that
// fails to prepare is not stored, so it is compiled again next time.
Result<sqlite3_stmt*> BatchRunner::prepared(const std::string& query) {
  auto it = prepared_.find(query);
  if (it == prepared_.end()) {
    auto statement = prepare(db_, query);
    if (!statement) {
      return Failure{statement.error()};
    }
    it = prepared_.emplace(query, std::move(*statement)).first;
  }
  return it->second.get();
}

Result<ExecuteOutcome> BatchRunner::execute(const std::string& query, const Json& values) {
  auto statement = prepared(query);
  if (!statement) {
    return Failure{statement.error()};
  }
  auto outcome = run(db_, *statement, values);
  // The outcome already holds its error text. The reset lets the statement be bound again, and
  // clearing keeps old values out of a later call that passes fewer.
  sqlite3_reset(*statement);
  sqlite3_clear_bindings(*statement);
  return outcome;
}

// Walks the lists crosswise: columns [[1,2],["a","b"]] run the query with (1,"a") and then
// (2,"b").
Result<Done> BatchRunner::executeRows(const std::string& query, const Json& columns,
                                      const std::function<void(const ExecuteOutcome&)>& ran) {
  auto statement = prepared(query);
  if (!statement) {
    return Failure{statement.error()};
  }
  // The first column sets the row count, so the caller must pass at least one column.
  const std::size_t rows = columns.front().size();
  for (std::size_t row = 0; row < rows; ++row) {
    auto bound =
        bindEach(db_, *statement, columns.size(),
                 [&columns, row](std::size_t i) -> const Json& { return columns[i][row]; });
    // A failed bind takes the same path as a failed step, so the statement is reset before
    // returning.
    auto outcome = bound ? step(db_, *statement) : Result<ExecuteOutcome>{Failure{bound.error()}};
    sqlite3_reset(*statement);
    sqlite3_clear_bindings(*statement);
    if (!outcome) {
      return Failure{outcome.error()};
    }
    // Rows reported before a later failure have already run; nothing here undoes them.
    ran(*outcome);
  }
  return Done{};
}

Result<Json> select(sqlite3* db, const std::string& query, const Json& values) {
  auto statement = prepare(db, query);
  if (!statement) {
    return Failure{statement.error()};
  }
  sqlite3_stmt* stmt = statement->get();
  if (auto bound = bind(db, stmt, values); !bound) {
    return Failure{bound.error()};
  }
  Json rows = Json::array();
  const int columns = sqlite3_column_count(stmt);
  int rc = SQLITE_OK;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    Json row = Json::object();
    for (int c = 0; c < columns; ++c) {
      // When two columns share a name the later value wins: SELECT 1 AS a, 2 AS a gives {"a":2}.
      row[validUtf8(sqlite3_column_name(stmt, c))] = columnValue(stmt, c);
    }
    rows.push_back(std::move(row));
  }
  // A failure midway discards the rows gathered so far.
  if (rc != SQLITE_DONE) {
    return Failure{databaseError(db)};
  }
  return rows;
}

std::string validUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    // The smallest code point each length may carry, which rejects overlong forms: C0 80 decodes
    // to 0, below 0x80.
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
      length = 1;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      minimum = 0x10000;
    }
    // Length 0 marks a byte that cannot start a character. The bounds check keeps the loop below
    // inside the text.
    bool valid = length != 0 && i + length <= text.size();
    // The shift leaves the lead's payload bits, 0x0F for length 3. E2 82 B9 thus gives 0x2, 0x82
    // and finally 0x20B9, "₹".
    std::uint32_t codepoint = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      codepoint = (codepoint << 6) | (next & 0x3F);
    }
    valid = valid && codepoint >= minimum && codepoint <= 0x10FFFF &&
            (codepoint < 0xD800 || codepoint > 0xDFFF);
    if (valid) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      // U+FFFD stands for one bad byte, and decoding resumes at the next: a cut-off E2 82 becomes
      // two of them.
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

}  // namespace pelmora::bridges::sql
