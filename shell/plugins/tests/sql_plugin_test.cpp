// The SQL bridge against real database files: binding and mapping, error texts, locking,
// batches, pool limits and durability across a killed process.
#include <gtest/gtest.h>
#include <sqlite3.h>

#ifndef _WIN32
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <csignal>
#include <regex>
#include <thread>

#include "shell/native_text.h"
#include "shell/plugins/bridges.h"
#include "shell/plugins/sql_pool.h"
#include "tests/plugin_harness.h"

namespace pelmora::bridges::testing {
namespace {

using namespace std::chrono_literals;

// Runs most cases on a plugin whose SetUp has already loaded sqlite:kot.db in a temporary folder,
// so execute and select work at once. Cases use call for a finished answer and start when they
// must act while a statement is pending; value and error unpack the result. Where the bridge's own
// word is not enough, a case opens the file with the SQLite API. The pool cases use ConnectionPool
// directly, and the durability case runs a separate program and reads the file it leaves.
class SqlBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::SetupContext context;
    context.roamingDataDir = dir.path() / "roaming" / "com.quorvel.pelmora";
    dataDir = context.roamingDataDir;
    ASSERT_FALSE(plugin->setup(context).has_value());
    // Loading must follow setup, which supplies the data folder, and come before any statement. It
    // answers with the same name that later calls pass as `db`.
    ASSERT_EQ(value(call(*plugin, "load", {{"db", "sqlite:kot.db"}})), "sqlite:kot.db");
  }
  // Ends the plugin's work while the temporary folder still exists.
  void TearDown() override { plugin->exit(); }

  Answer execute(const std::string& query, Json values = Json::array()) {
    return call(*plugin, "execute",
                {{"db", "sqlite:kot.db"}, {"query", query}, {"values", values}});
  }
  Answer select(const std::string& query, Json values = Json::array()) {
    return call(*plugin, "select", {{"db", "sqlite:kot.db"}, {"query", query}, {"values", values}});
  }

  TempDir dir;
  std::filesystem::path dataDir;
  // Declared after dir, so it is destroyed before the folder is removed.
  std::unique_ptr<shell::Plugin> plugin = makeSqlPlugin();
};

TEST_F(SqlBridge, LoadCreatesTheFolderAndTheFile) {
  EXPECT_TRUE(std::filesystem::exists(dataDir / "kot.db"));
  // The answer is a pair: rows changed, then last inserted row id. Creating a table on a new
  // connection gives [0,0], and the first insert gives [1,1].
  EXPECT_EQ(value(execute("CREATE TABLE t (x)")), Json::array({0, 0}));
  EXPECT_EQ(value(execute("INSERT INTO t VALUES (1)")), Json::array({1, 1}));
}

// Numbers are sent to SQLite as floats, and the column's affinity then decides what is stored. A
// 12 becomes 12.0 on binding: an INTEGER column turns it back into 12, a REAL column keeps 12.0,
// and a TEXT column stores "12.0". Text goes through the same conversion, so "42" in an INTEGER
// column reads back as the number 42, while "abc" stays text.
TEST_F(SqlBridge, BindsEveryNumberAsAFloatAndMapsByStorageClass) {
  value(
      execute("CREATE TABLE v (i INTEGER, r REAL, t TEXT, d DATETIME DEFAULT CURRENT_TIMESTAMP)"));
  struct Case {
    const char* column;
    Json sent;
    Json expected;
  };
  const Case cases[] = {
      {"i", 12, 12},     {"i", 12.5, 12.5},       {"i", "42", 42},   {"i", "abc", "abc"},
      {"r", 12, 12.0},   {"r", "3.5", 3.5},       {"t", 12, "12.0"}, {"t", 12.25, "12.25"},
      {"t", "12", "12"}, {"t", nullptr, nullptr}, {"i", -7, -7},     {"t", "₹ 5 — ok", "₹ 5 — ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " <- " + c.sent.dump());
    // Empties the table so that the select below sees only this case's row.
    value(execute("DELETE FROM v"));
    value(
        execute(std::string("INSERT INTO v (") + c.column + ") VALUES (?)", Json::array({c.sent})));
    const Json rows = value(select(std::string("SELECT ") + c.column + " AS x FROM v"));
    ASSERT_EQ(rows.size(), 1U);
    const Json& got = rows[0]["x"];
    EXPECT_EQ(got, c.expected);
    // The types are compared too, because 12 and 12.0 are equal as JSON numbers and the first
    // check would accept either.
    EXPECT_EQ(got.type(), c.expected.type());
  }
  // An integer read back is a JSON integer; a float stays a float even when whole.
  value(execute("DELETE FROM v"));
  value(execute("INSERT INTO v (i, r) VALUES (?, ?)", Json::array({3, 3})));
  // n is an expression with no declared column type, so its integer type has to come from the
  // value itself. The aggregate gives one row, and the plain columns take their values from the
  // only row in the table.
  const Json row = value(select("SELECT i, r, d, COUNT(*) AS n FROM v"))[0];
  EXPECT_TRUE(row["i"].is_number_integer());
  EXPECT_TRUE(row["r"].is_number_float());
  EXPECT_TRUE(row["n"].is_number_integer());
  EXPECT_TRUE(std::regex_match(row["d"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
}

// Column order must survive into the JSON object. The names are chosen out of alphabetical order,
// so a map that sorts its keys would fail here.
TEST_F(SqlBridge, RowKeysFollowTheStatementsColumns) {
  value(execute("CREATE TABLE k (zeta, alpha, mid)"));
  value(execute("INSERT INTO k VALUES (1, 2, 3)"));
  std::vector<std::string> keys;
  const Json row = value(select("SELECT * FROM k"))[0];
  for (const auto& [key, unused] : row.items()) {
    keys.push_back(key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"zeta", "alpha", "mid"}));
  // Comparing the dumped text also checks the order: sorted keys would give {"a":1,"b":3}.
  EXPECT_EQ(value(select("SELECT mid AS b, zeta AS a FROM k"))[0].dump(), R"({"b":3,"a":1})");
}

// The codes are SQLite's extended ones where they exist: 787 is 19 + 3 * 256, a foreign key
// violation, and 1299 is 19 + 5 * 256, a NOT NULL violation. Both are kinds of the general
// constraint error 19.
TEST_F(SqlBridge, StatementFailuresCarrySqlitesCodeAndMessage) {
  value(execute("CREATE TABLE orders (local_id TEXT PRIMARY KEY)"));
  value(execute(
      "CREATE TABLE order_items (id INTEGER PRIMARY KEY AUTOINCREMENT, order_local_id TEXT, "
      "name TEXT NOT NULL, FOREIGN KEY(order_local_id) REFERENCES orders(local_id))"));
  struct Case {
    const char* query;
    Json values;
    const char* expected;
  };
  // A null order_local_id passes the foreign key, so the fourth case fails on name alone. 1.5
  // cannot become an integer primary key without loss, hence the mismatch. The last case binds a
  // second value to a statement with one parameter.
  const Case cases[] = {
      {"SELECT * FROM nope", Json::array(), "(code: 1) no such table: nope"},
      {"ALTER TABLE orders ADD COLUMN local_id TEXT", Json::array(),
       "(code: 1) duplicate column name: local_id"},
      {"INSERT INTO order_items (order_local_id, name) VALUES (?, ?)",
       Json::array({"offline-1", "Tea"}), "(code: 787) FOREIGN KEY constraint failed"},
      {"INSERT INTO order_items (order_local_id, name) VALUES (NULL, ?)", Json::array({nullptr}),
       "(code: 1299) NOT NULL constraint failed: order_items.name"},
      {"INSERT INTO order_items (id, name) VALUES (?, 'x')", Json::array({1.5}),
       "(code: 20) datatype mismatch"},
      {"SELECT ?", Json::array({1, 2}), "(code: 25) column index out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(error(execute(c.query, c.values)),
              std::string("error returned from database: ") + c.expected);
  }
  // The parent row exists now, and it cannot be deleted while it has lines.
  value(execute("INSERT INTO orders VALUES ('offline-1')"));
  value(execute("INSERT INTO order_items (order_local_id, name) VALUES ('offline-1', 'Tea')"));
  // Foreign keys are enforced in both directions: on inserting a child row without a parent, and
  // here on deleting a parent that still has one.
  EXPECT_EQ(error(execute("DELETE FROM orders")),
            "error returned from database: (code: 787) FOREIGN KEY constraint failed");
}

// Pins the exact error text of each bad request. Values and batch statements are numbered from 1
// in these texts.
TEST_F(SqlBridge, MalformedArgumentsGetClearTexts) {
  struct Case {
    const char* command;
    Json args;
    const char* expected;
  };
  // The NUL case gives its length explicitly, since a string built from the literal alone would
  // end at the NUL: 13 characters before it, the NUL, and 8 after it make 22.
  const Case cases[] = {
      {"load", Json::object(), "missing argument `db`"},
      {"load", {{"db", 5}}, "invalid argument `db`: expected a string"},
      {"load", {{"db", "mysql://x"}}, "invalid connection url: mysql://x"},
      {"load", {{"db", "sqlite:../x.db"}}, "invalid connection url: sqlite:../x.db"},
      {"execute",
       {{"db", "sqlite:other.db"}, {"query", "SELECT 1"}},
       "database sqlite:other.db not loaded"},
      {"execute", {{"db", "sqlite:kot.db"}}, "missing argument `query`"},
      {"select",
       {{"db", "sqlite:kot.db"}, {"query", "SELECT 1"}, {"values", "x"}},
       "invalid argument `values`: expected a list"},
      {"select",
       {{"db", "sqlite:kot.db"}, {"query", "SELECT ?"}, {"values", {true}}},
       "cannot bind value 1: only null, numbers and text can be bound, not boolean"},
      {"execute",
       {{"db", "sqlite:kot.db"}, {"query", "SELECT 1; SELECT 2"}},
       "the query holds more than one SQL statement"},
      {"execute", {{"db", "sqlite:kot.db"}, {"query", "  "}}, "the query holds no SQL statement"},
      // SQLite would stop reading the query at the NUL and run only what came before it.
      {"execute",
       {{"db", "sqlite:kot.db"}, {"query", std::string("DELETE FROM t\0 WHERE 0", 22)}},
       "invalid argument `query`: the text holds a NUL character"},
      {"batch",
       {{"db", "sqlite:kot.db"}, {"statements", 3}},
       "invalid argument `statements`: expected a list"},
      {"batch",
       {{"db", "sqlite:kot.db"}, {"statements", {{{"values", Json::array()}}}}},
       "invalid statement 1 of the batch: missing argument `query`"},
      {"close", {{"db", "sqlite:other.db"}}, "database sqlite:other.db not loaded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    EXPECT_EQ(error(call(*plugin, c.command, c.args)), c.expected);
  }
  // Sends raw bytes as the payload where the command needs a JSON object.
  EXPECT_EQ(error(start(*plugin, "select", shell::Payload{shell::Bytes{1, 2}, {}}).wait().value()),
            "invalid arguments: expected an object");
  shell::Invocation unknown{"plugin:sql|drop", "drop", {}, {}, shell::Reply([](const Answer&) {})};
  // An unknown command is turned down by the return value, not by an error reply.
  EXPECT_FALSE(plugin->handle(unknown));
}

TEST_F(SqlBridge, CloseEndsTheDatabaseUntilItIsLoadedAgain) {
  value(execute("CREATE TABLE t (x)"));
  EXPECT_EQ(value(call(*plugin, "close", {{"db", "sqlite:kot.db"}})), true);
  EXPECT_EQ(error(execute("SELECT 1")), "database sqlite:kot.db not loaded");
  value(call(*plugin, "load", {{"db", "sqlite:kot.db"}}));
  // Closing drops the connection to the database but not its file: the table is still there after
  // loading again, with no rows.
  EXPECT_EQ(value(select("SELECT count(*) AS n FROM t"))[0]["n"], 0);
}

// Checks that a batch is one transaction with one answer per statement, and that any failure puts
// the database back to its state before the batch.
TEST_F(SqlBridge, BatchCommitsAllOrRollsBackAll) {
  value(execute("CREATE TABLE orders (local_id TEXT PRIMARY KEY)"));
  value(
      execute("CREATE TABLE lines (id INTEGER PRIMARY KEY AUTOINCREMENT, order_id TEXT NOT NULL "
              "REFERENCES orders(local_id))"));
  const auto batch = [&](Json statements) {
    return call(*plugin, "batch", {{"db", "sqlite:kot.db"}, {"statements", std::move(statements)}});
  };
  // The third pair is [1,2] because it adds the second row to lines; the row ids of orders and
  // lines count separately.
  EXPECT_EQ(value(batch({{{"query", "INSERT INTO orders VALUES (?)"}, {"values", {"a"}}},
                         {{"query", "INSERT INTO lines (order_id) VALUES (?)"}, {"values", {"a"}}},
                         {{"query", "INSERT INTO lines (order_id) VALUES ('a')"}}})),
            Json::parse("[[1,1],[1,1],[1,2]]"));

  // The last statement fails after the first two have run. Undoing them brings back both lines and
  // drops order 'b', which the counts of 2 and 1 below confirm.
  EXPECT_EQ(error(batch({{{"query", "DELETE FROM lines"}},
                         {{"query", "INSERT INTO orders VALUES ('b')"}},
                         {{"query", "INSERT INTO lines (order_id) VALUES ('missing')"}}})),
            "error returned from database: (code: 787) FOREIGN KEY constraint failed");
  EXPECT_EQ(value(select("SELECT (SELECT count(*) FROM lines) AS l, (SELECT count(*) FROM orders) "
                         "AS o"))[0]
                .dump(),
            R"({"l":2,"o":1})");

  // A statement that would end the transaction early is refused before it runs.
  EXPECT_EQ(error(batch({{{"query", "DELETE FROM lines"}}, {{"query", "COMMIT"}}})),
            "error returned from database: (code: 23) not authorized: a batch cannot begin or end "
            "a transaction of its own");
  // Still 2, so the DELETE that ran ahead of the refused COMMIT was rolled back.
  EXPECT_EQ(value(select("SELECT count(*) AS n FROM lines"))[0]["n"], 2);
  EXPECT_EQ(value(batch(Json::array())), Json::array());

  // One statement text bound row after row: each row gets its own values and no earlier ones.
  value(execute("CREATE TABLE pairs (a INTEGER, b TEXT)"));
  const std::string insertPair = "INSERT INTO pairs VALUES (?, ?)";
  // The second insert passes one value for two parameters, so b must become null and not keep the
  // "x" bound just before. SELECT 1 changes nothing and repeats the counters of the insert before
  // it, which is why [1,2] appears twice.
  EXPECT_EQ(value(batch({{{"query", insertPair}, {"values", {1, "x"}}},
                         {{"query", insertPair}, {"values", {2}}},
                         {{"query", "SELECT 1"}},
                         {{"query", insertPair}, {"values", {3, "z"}}}})),
            Json::parse("[[1,1],[1,2],[1,2],[1,3]]"));
  EXPECT_EQ(value(select("SELECT a, b FROM pairs")).dump(),
            R"([{"a":1,"b":"x"},{"a":2,"b":null},{"a":3,"b":"z"}])");
}

// A `columns` entry holds one list per parameter, and row n takes item n of each list. It must act
// like the same statement written out once per row, both in the answers and in the numbering of
// errors.
TEST_F(SqlBridge, BatchRunsAColumnsEntryOncePerRowLikeThatManyStatements) {
  value(execute("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL, price REAL)"));
  const auto batch = [&](Json statements) {
    return call(*plugin, "batch", {{"db", "sqlite:kot.db"}, {"statements", std::move(statements)}});
  };
  const std::string insert = "INSERT INTO items VALUES (?, ?, ?)";
  // Reads downwards as rows: (1, "Dosa", 120), (2, "Idli", null) and (3, "Vada", 40.5).
  const Json columns = {{1, 2, 3}, {"Dosa", "Idli", "Vada"}, {120, nullptr, 40.5}};
  // Three entries give five pairs: one for the DELETE, three for the rows of the `columns` entry
  // and one for the last insert.
  EXPECT_EQ(value(batch({{{"query", "DELETE FROM items"}},
                         {{"query", insert}, {"columns", columns}},
                         {{"query", insert}, {"values", {4, "Upma", 60}}}})),
            Json::parse("[[0,0],[1,1],[1,2],[1,3],[1,4]]"));
  EXPECT_EQ(value(select("SELECT id, name, price FROM items")).dump(),
            R"([{"id":1,"name":"Dosa","price":120.0},{"id":2,"name":"Idli","price":null},)"
            R"({"id":3,"name":"Vada","price":40.5},{"id":4,"name":"Upma","price":60.0}])");

  // A failing row undoes the rows before it and every earlier entry.
  EXPECT_EQ(error(batch({{{"query", "DELETE FROM items"}},
                         {{"query", insert}, {"columns", {{7, 8}, {"Poha", nullptr}, {1, 2}}}}})),
            "error returned from database: (code: 1299) NOT NULL constraint failed: items.name");
  // The value is numbered by its place within the row: true is in the second list, so it is value
  // 2.
  EXPECT_EQ(error(batch({{{"query", insert}, {"columns", {{9}, {true}, {1}}}}})),
            "cannot bind value 2: only null, numbers and text can be bound, not boolean");
  EXPECT_EQ(value(select("SELECT count(*) AS n FROM items"))[0]["n"], 4);

  // Malformed entries are refused before anything runs, numbered by the statements before them.
  const Json malformed[] = {Json::array(), {{1, 2}, {"x"}}, {1, 2}, "x"};
  for (const auto& bad : malformed) {
    SCOPED_TRACE(bad.dump());
    // The first entry counts as three statements, one per row, so the bad second entry is number
    // 4.
    EXPECT_EQ(error(batch({{{"query", insert}, {"columns", columns}},
                           {{"query", insert}, {"columns", bad}}})),
              "invalid statement 4 of the batch: invalid argument `columns`: expected lists of "
              "one length");
  }
}

// Tries each way SQL offers to reach another file, then checks on disk that nothing was created or
// changed. The error texts alone would not show that.
TEST_F(SqlBridge, ReachesNoFileButItsOwn) {
  // Another program's database beside the data folder, which the page must neither read nor write.
  const auto other = dir.path() / "other.db";
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(shell::utf8FromPath(other).c_str(), &raw), SQLITE_OK);
    sqlite3_exec(raw, "CREATE TABLE secrets (x); INSERT INTO secrets VALUES ('kept')", nullptr,
                 nullptr, nullptr);
    sqlite3_close(raw);
  }
  const auto copy = dir.path() / "copy.db";
  const std::string attachRefused =
      "error returned from database: (code: 23) not authorized: the SQL bridge works only on its "
      "own database; ATTACH and VACUUM INTO are refused";
  struct Case {
    const char* command;
    std::string query;
    std::string expected;
  };
  // The exact texts matter because the refusals arise at different points: the VACUUM INTO message
  // starts differently from the ATTACH one, and load_extension fails with SQLite's own error, code
  // 1.
  const Case cases[] = {
      {"execute", "ATTACH DATABASE '" + shell::utf8FromPath(other) + "' AS o", attachRefused},
      {"select", "ATTACH '" + shell::utf8FromPath(copy) + "' AS fresh", attachRefused},
      {"execute", "DETACH DATABASE o",
       "error returned from database: (code: 23) not authorized: the SQL bridge works only on its "
       "own database; DETACH is refused"},
      {"execute", "VACUUM INTO '" + shell::utf8FromPath(copy) + "'",
       "error returned from database: (code: 23) authorization denied: the SQL bridge works only "
       "on its own database; ATTACH and VACUUM INTO are refused"},
      {"select", "SELECT load_extension('" + shell::utf8FromPath(other) + "')",
       "error returned from database: (code: 1) not authorized"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(error(call(*plugin, c.command,
                         {{"db", "sqlite:kot.db"}, {"query", c.query}, {"values", Json::array()}})),
              c.expected);
  }
  // The batch must stop at the ATTACH, so the insert into the other database never runs.
  EXPECT_EQ(error(call(*plugin, "batch",
                       {{"db", "sqlite:kot.db"},
                        {"statements",
                         {{{"query", "ATTACH '" + shell::utf8FromPath(other) + "' AS o"}},
                          {{"query", "INSERT INTO o.secrets VALUES ('written')"}}}}})),
            attachRefused);
  // Attaching a missing file would normally create it, so its absence shows that the refusal came
  // in time.
  EXPECT_FALSE(std::filesystem::exists(copy));
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(shell::utf8FromPath(other).c_str(), &raw), SQLITE_OK);
  sqlite3_stmt* count = nullptr;
  // Joins all rows into one text, so an added row would show up as "kept,written".
  sqlite3_prepare_v2(raw, "SELECT group_concat(x) FROM secrets", -1, &count, nullptr);
  ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(count, 0)), "kept");
  sqlite3_finalize(count);
  sqlite3_close(raw);
  // Compacting the bridge's own file needs no other file and still works.
  value(execute("VACUUM"));
}

// Uses a second connection outside the bridge to hold the write lock, first for longer than the
// bridge will wait and then for less.
TEST_F(SqlBridge, AWriterWaitsForTheLockThenReportsItLocked) {
  value(execute("CREATE TABLE t (x)"));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(shell::utf8FromPath(dataDir / "kot.db").c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once; a plain BEGIN would leave it free until the
  // first write.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(error(execute("INSERT INTO t VALUES (1)")),
            "error returned from database: (code: 5) database is locked");
  const auto waited = std::chrono::steady_clock::now() - started;
  // The lower bound shows that the bridge really waited before giving up, and the upper bound that
  // it did not wait twice over.
  EXPECT_GE(waited, 4500ms);
  EXPECT_LT(waited, 9s);

  // A lock released within the wait lets the statement through.
  started = std::chrono::steady_clock::now();
  // start returns while the statement is still waiting, which leaves this thread free to release
  // the lock.
  auto pending = start(*plugin, "execute",
                       shell::Payload{Json{{"db", "sqlite:kot.db"},
                                           {"query", "INSERT INTO t VALUES (2)"},
                                           {"values", Json::array()}},
                                      {}});
  std::this_thread::sleep_for(500ms);
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  // The row id is 1 because the insert that timed out left no row behind.
  EXPECT_EQ(value(pending.wait().value()), Json::array({1, 1}));
  // Well under the 4.5 seconds of the failing case, so the statement went on soon after the lock
  // was released.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
  sqlite3_close(other);
}

TEST(SqlPool, WaitsForAConnectionThenTimesOut) {
  TempDir dir;
  // At most two connections and a wait of 200 ms for a free one. The two long spans, for idle time
  // and age, play no part in this case.
  sql::ConnectionPool pool(dir.path() / "p.db", {2, 200ms, 10min, 30min});
  auto first = pool.acquire();
  auto second = pool.acquire();
  ASSERT_TRUE(first && second);
  const auto started = std::chrono::steady_clock::now();
  auto third = pool.acquire();
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error(), "pool timed out while waiting for an open connection");
  EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);

  // Moves the first lease into the thread and destroys it there after 50 ms, which hands its
  // connection back. The lambda is mutable because a captured value could not otherwise be moved
  // out.
  std::thread release([moved = std::move(*first)]() mutable {
    std::this_thread::sleep_for(50ms);
    auto gone = std::move(moved);
  });
  // Both places are taken when this call starts. It succeeds because the thread frees one well
  // within the 200 ms.
  auto fourth = pool.acquire();
  EXPECT_TRUE(fourth);
  release.join();
  // The fourth lease did not push the pool past its limit: second and fourth hold the two
  // connections.
  EXPECT_EQ(pool.openCount(), 2U);
}

TEST(SqlPool, ClosesIdleAndOldConnections) {
  TempDir dir;
  {
    // Here the idle limit is the short one, 100 ms, and the age limit is too long to matter.
    sql::ConnectionPool pool(dir.path() / "idle.db", {10, 1s, 100ms, 30min});
    { auto lease = pool.acquire(); }
    // Giving a lease back does not close its connection, which stays open for reuse until it has
    // been idle too long.
    EXPECT_EQ(pool.openCount(), 1U);
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(pool.openCount(), 0U);
  }
  // Now the age limit is the short one, at 100 ms, while the idle limit is 10 minutes.
  sql::ConnectionPool pool(dir.path() / "old.db", {10, 1s, 10min, 100ms});
  {
    auto lease = pool.acquire();
    std::this_thread::sleep_for(150ms);
  }
  // The connection was 150 ms old when its lease ended, so it is gone at once, without any idle
  // time.
  EXPECT_EQ(pool.openCount(), 0U);
}

#ifndef _WIN32
// The child is ended the POSIX way; the Windows leg does not run this case.
TEST(SqlDurability, AnAnsweredStatementSurvivesAKilledProcess) {
  TempDir dir;
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the write end of the pipe, which is how its "answered"
  // line reaches this process.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string program = SQL_CRASH_WRITER;
  std::string folder = dir.path().string();
  char* argv[] = {program.data(), folder.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its own write end. Otherwise read() would not report the end of the
  // stream if the child exited early, and the loop would hang.
  close(out[1]);

  std::string seen;
  char buffer[64];
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // The text is gathered across reads, because a pipe may deliver one line in pieces.
  while (seen.find("answered") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    const auto n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) {
      break;
    }
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  // SIGKILL cannot be caught, so the child gets no chance to flush or close the database. What is
  // found later was already handed to the system when it answered.
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(out[0]);
  ASSERT_NE(seen.find("answered"), std::string::npos) << seen;
  // Makes sure the child died by the signal. One that had exited by itself might have closed its
  // database in the normal way.
  ASSERT_TRUE(WIFSIGNALED(status));

  sqlite3* db = nullptr;
  // The file sits directly in the folder passed to the child, which uses that folder as its data
  // directory. SQLite recovers from any journal left behind when the file is first read.
  ASSERT_EQ(sqlite3_open(shell::utf8FromPath(dir.path() / "kot.db").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT note FROM kept", -1, &statement, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "survives");
  sqlite3_finalize(statement);
  sqlite3_close(db);
}
#endif

}  // namespace
}  // namespace pelmora::bridges::testing
