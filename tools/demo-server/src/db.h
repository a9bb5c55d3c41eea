// Thin SQLite layer for the demo server: one connection, rows as JSON objects, one transaction
// per request.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace pelmora::demo {

using Json = nlohmann::json;
using SqlValue = std::variant<std::nullptr_t, int64_t, double, std::string>;
using SqlParams = std::vector<SqlValue>;

// A failure of the database itself, never of the caller's input. The request boundary rolls
// back and answers 500, so a half-done write can never be committed.
struct DbError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Db {
 public:
  // Opens (creating when missing) the file; nullptr and `error` set when that fails.
  static std::unique_ptr<Db> open(const std::string& path, std::string& error);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  Json rows(const std::string& sql, const SqlParams& params = {});
  std::optional<Json> row(const std::string& sql, const SqlParams& params = {});
  // Runs one statement; answers the number of rows it changed.
  int64_t run(const std::string& sql, const SqlParams& params = {});
  int64_t lastInsertId() const;
  void script(const std::string& sql);

  std::mutex& mutex() { return mutex_; }

 private:
  explicit Db(sqlite3* handle) : handle_(handle) {}
  sqlite3* handle_;
  std::mutex mutex_;
};

// Holds the connection for one request. Every request runs inside one of these, so a reply is
// computed from one consistent state and a write of several rows is all or nothing.
class Tx {
 public:
  explicit Tx(Db& db);
  ~Tx();
  Tx(const Tx&) = delete;
  Tx& operator=(const Tx&) = delete;
  void commit();

 private:
  Db& db_;
  std::unique_lock<std::mutex> lock_;
  bool done_ = false;
};

}  // namespace pelmora::demo
