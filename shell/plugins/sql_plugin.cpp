// The SQL bridge "sql": databases in the application data folder, opened by key, each served by
// its own pool of connections and worker threads.
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "shell/native_text.h"
#include "shell/plugins/args.h"
#include "shell/plugins/bridges.h"
#include "shell/plugins/freed_memory.h"
#include "shell/plugins/sql_guard.h"
#include "shell/plugins/sql_pool.h"
#include "shell/plugins/sql_statement.h"
#include "shell/plugins/worker_pool.h"

namespace pelmora::bridges {
namespace {

using shell::Answer;
using shell::Invocation;
using shell::Reply;
namespace fs = std::filesystem;

// A pool and the worker threads that use it. Workers are joined before the pool goes.
class Database {
 public:
  Database(const fs::path& file, sql::PoolLimits limits)
      : pool_(file, limits), workers_(limits.maxConnections) {}

  Result<Done> warmUp() {
    auto lease = pool_.acquire();
    if (!lease) {
      return Failure{lease.error()};
    }
    return Done{};
  }

  // A large task's arguments are let go with it, and the memory it used is handed back after
  // its answer.
  void run(Reply reply, std::function<Answer(sqlite3*)> work, bool large = false) {
    const auto deadline = sql::Clock::now() + pool_.limits().acquireTimeout;
    workers_.post(
        [this, reply = std::move(reply), work = std::move(work), deadline, large]() mutable {
          try {
            auto lease = pool_.acquire(deadline);
            reply.send(lease ? work(lease->get()) : Answer::ofError(lease.error()));
          } catch (const std::exception& e) {
            reply.reject(std::string("database task failed: ") + e.what());
          }
          if (large) {
            work = nullptr;
            returnFreedMemory();
          }
        });
  }

 private:
  sql::ConnectionPool pool_;
  WorkerPool workers_;
};

Result<Json> valuesArgument(const Json& args) {
  const auto it = args.find("values");
  if (it == args.end() || it->is_null()) {
    return Json::array();
  }
  if (!it->is_array()) {
    return Failure{"invalid argument `values`: expected a list"};
  }
  return *it;
}

// The number of rows of a `columns` entry: lists of one length, at least one of them.
Result<std::size_t> columnRows(const Json& columns) {
  const auto invalid = Failure{"invalid argument `columns`: expected lists of one length"};
  if (!columns.is_array() || columns.empty() || !columns.front().is_array()) {
    return invalid;
  }
  const std::size_t rows = columns.front().size();
  for (const auto& column : columns) {
    if (!column.is_array() || column.size() != rows) {
      return invalid;
    }
  }
  return rows;
}

// How many statements an entry of a batch stands for, or what is wrong with it. An entry is one
// statement ({query, values}) or one query run once per row of its columns ({query, columns});
// the checks copy nothing, since a large rewrite holds tens of thousands of rows.
// `entry` is an object.
Result<std::size_t> entryStatements(const Json& entry) {
  const auto query = entry.find("query");
  if (query == entry.end() || !query->is_string() || hasNul(query->get_ref<const std::string&>())) {
    return Failure{requiredString(entry, "query").error()};
  }
  if (const auto columns = entry.find("columns"); columns != entry.end()) {
    return columnRows(*columns);
  }
  const auto values = entry.find("values");
  if (values != entry.end() && !values->is_null() && !values->is_array()) {
    return Failure{valuesArgument(entry).error()};
  }
  return std::size_t{1};
}

// Runs one entry that has been checked, adding one result per statement run.
Result<Done> runEntry(sql::BatchRunner& runner, const Json& entry, Json& results) {
  static const Json noValues = Json::array();
  const auto& query = entry.at("query").get_ref<const std::string&>();
  const auto add = [&results](const sql::ExecuteOutcome& outcome) {
    results.push_back(Json::array({outcome.rowsAffected, outcome.lastInsertId}));
  };
  if (const auto columns = entry.find("columns"); columns != entry.end()) {
    return runner.executeRows(query, *columns, add);
  }
  const auto values = entry.find("values");
  auto outcome =
      runner.execute(query, values == entry.end() || values->is_null() ? noValues : *values);
  if (!outcome) {
    return Failure{outcome.error()};
  }
  add(*outcome);
  return Done{};
}

// `statements` has been checked entry by entry.
Answer runBatch(sqlite3* db, const Json& statements) {
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return Answer::ofError(sql::databaseError(db));
  }
  sql::guard(db, sql::GuardMode::Batch);
  Json results = Json::array();
  std::optional<std::string> failure;
  sql::BatchRunner runner(db);
  for (const auto& entry : statements) {
    if (auto ran = runEntry(runner, entry, results); !ran) {
      failure = ran.error();
      break;
    }
  }
  sql::guard(db, sql::GuardMode::Statement);
  if (!failure && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    failure = sql::databaseError(db);
  }
  if (failure) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return Answer::ofError(*failure);
  }
  return Answer::ofValue(std::move(results));
}

class SqlPlugin final : public shell::Plugin {
 public:
  [[nodiscard]] std::string_view name() const override { return "sql"; }

  std::optional<std::string> setup(const shell::SetupContext& context) override {
    dataDir_ = context.roamingDataDir;
    return std::nullopt;
  }

  bool handle(Invocation& call) override {
    using Handler = void (SqlPlugin::*)(Json&, const Reply&);
    static const std::map<std::string, Handler, std::less<>> handlers = {
        {"load", &SqlPlugin::load},     {"execute", &SqlPlugin::execute},
        {"select", &SqlPlugin::select}, {"batch", &SqlPlugin::batch},
        {"close", &SqlPlugin::close},
    };
    const auto it = handlers.find(call.command);
    if (it == handlers.end()) {
      return false;
    }
    try {
      auto args = argumentObject(call.payload);
      if (!args) {
        call.reply.reject(args.error());
      } else {
        // The call owns its arguments: a handler may take parts of them instead of copying.
        (this->*(it->second))(std::get<Json>(call.payload.body), call.reply);
      }
    } catch (const std::exception& e) {
      call.reply.reject(std::string("invalid arguments: ") + e.what());
    }
    return true;
  }

  void exit() override { databases_.clear(); }

 private:
  void load(Json& args, const Reply& reply) {
    auto key = requiredString(args, "db");
    if (!key) {
      return reply.reject(key.error());
    }
    if (databases_.contains(*key)) {
      return reply.resolve(*key);
    }
    auto file = fileForKey(*key);
    if (!file) {
      return reply.reject(file.error());
    }
    std::error_code error;
    fs::create_directories(file->parent_path(), error);
    if (error) {
      return reply.reject("cannot create the folder " + shell::utf8FromPath(file->parent_path()) +
                          ": " + error.message());
    }
    auto database = std::make_unique<Database>(*file, sql::PoolLimits{});
    // Opening once here creates the file and reports a broken one at load, not later.
    if (auto ready = database->warmUp(); !ready) {
      return reply.reject(ready.error());
    }
    databases_.emplace(*key, std::move(database));
    reply.resolve(*key);
  }

  void execute(Json& args, const Reply& reply) {
    withStatement(args, reply, [](sqlite3* db, const std::string& query, const Json& values) {
      auto outcome = sql::execute(db, query, values);
      return outcome ? Answer::ofValue(Json::array({outcome->rowsAffected, outcome->lastInsertId}))
                     : Answer::ofError(outcome.error());
    });
  }

  void select(Json& args, const Reply& reply) {
    withStatement(args, reply, [](sqlite3* db, const std::string& query, const Json& values) {
      auto rows = sql::select(db, query, values);
      return rows ? Answer::ofValue(std::move(*rows)) : Answer::ofError(rows.error());
    });
  }

  void batch(Json& args, const Reply& reply) {
    auto database = loaded(args);
    if (!database) {
      return reply.reject(database.error());
    }
    auto list = requiredArray(args, "statements");
    if (!list) {
      return reply.reject(list.error());
    }
    std::size_t number = 1;
    for (const auto& entry : **list) {
      if (!entry.is_object()) {
        return reply.reject("invalid argument `statements`: expected a list of {query, values}");
      }
      auto count = entryStatements(entry);
      if (!count) {
        return reply.reject("invalid statement " + std::to_string(number) +
                            " of the batch: " + count.error());
      }
      number += *count;
    }
    (*database)->run(
        reply,
        [statements = std::move(args.at("statements"))](sqlite3* db) {
          return runBatch(db, statements);
        },
        number > kLargeCallStatements);
  }

  void close(Json& args, const Reply& reply) {
    auto key = optionalString(args, "db");
    if (!key) {
      return reply.reject(key.error());
    }
    if (!key->has_value()) {
      databases_.clear();
      return reply.resolve(true);
    }
    const auto it = databases_.find(**key);
    if (it == databases_.end()) {
      return reply.reject("database " + **key + " not loaded");
    }
    // Waits for the statements already queued on it.
    databases_.erase(it);
    reply.resolve(true);
  }

  using StatementWork = std::function<Answer(sqlite3*, const std::string&, const Json&)>;

  void withStatement(const Json& args, const Reply& reply, StatementWork work) {
    auto database = loaded(args);
    if (!database) {
      return reply.reject(database.error());
    }
    auto query = requiredString(args, "query");
    if (!query) {
      return reply.reject(query.error());
    }
    auto values = valuesArgument(args);
    if (!values) {
      return reply.reject(values.error());
    }
    (*database)->run(
        reply, [work = std::move(work), query = std::move(*query),
                values = std::move(*values)](sqlite3* db) { return work(db, query, values); });
  }

  Result<Database*> loaded(const Json& args) {
    auto key = requiredString(args, "db");
    if (!key) {
      return Failure{key.error()};
    }
    const auto it = databases_.find(*key);
    if (it == databases_.end()) {
      return Failure{"database " + *key + " not loaded"};
    }
    return it->second.get();
  }

  // "sqlite:<file name>": a plain file name in the application data folder, nothing else, so
  // that a key can never reach a file outside it.
  Result<fs::path> fileForKey(const std::string& key) const {
    constexpr std::string_view scheme = "sqlite:";
    if (!key.starts_with(scheme)) {
      return Failure{"invalid connection url: " + key};
    }
    const std::string name = key.substr(scheme.size());
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of("/\\") != std::string::npos || name.find('\0') != std::string::npos) {
      return Failure{"invalid connection url: " + key};
    }
    if (dataDir_.empty()) {
      return Failure{"the SQL bridge has no application data folder"};
    }
    return dataDir_ / name;
  }

  fs::path dataDir_;
  std::map<std::string, std::unique_ptr<Database>, std::less<>> databases_;
};

}  // namespace

std::unique_ptr<shell::Plugin> makeSqlPlugin() {
  return std::make_unique<SqlPlugin>();
}

}  // namespace pelmora::bridges
