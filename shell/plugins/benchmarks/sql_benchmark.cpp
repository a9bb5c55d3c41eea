// Timing of the SQL bridge on a real database file: 1000 inserts one statement at a time versus
// one batch; the menu cache rewrite (items with three variants each) as one batch, against the
// same statements each prepared afresh; and one select through the shell's router and
// permission check.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>

#include "shell/plugins/bridges.h"
#include "shell/plugins/sql_pool.h"
#include "shell/plugins/sql_statement.h"
#include "shell/router.h"

namespace {

using pelmora::shell::Answer;
using pelmora::shell::Json;
namespace fs = std::filesystem;

// A reply sink and a bounded wait for it.
class Waiter {
 public:
  // Clears the previous answer, so one Waiter serves one call at a time: take a reply, send the
  // command, then wait(). The sink keeps a bare pointer to this object, which therefore has to
  // outlive the call.
  pelmora::shell::Reply reply() {
    answer_.reset();
    return pelmora::shell::Reply([this](Answer a) {
      const std::lock_guard lock(mutex_);
      answer_ = std::move(a);
      ready_.notify_all();
    });
  }
  Answer wait() {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so an answer that came in before wait() was called
    // is not missed. After 60 seconds without one the caller gets an error answer instead of
    // hanging.
    ready_.wait_for(lock, std::chrono::seconds(60), [&] { return answer_.has_value(); });
    return answer_.value_or(Answer::ofError("no answer"));
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<Answer> answer_;
};

// A plugin driven directly, without router or permission check, on a fresh database in a temporary
// folder. The plugin and the waiter are member-initialised, so they are ready when the constructor
// body loads the database and creates the table. The process id keeps parallel runs apart;
// fixtures within one process share the folder name, so only one may exist at a time.
struct Fixture {
  Fixture() {
    dir = fs::temp_directory_path() / ("pelmora-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    pelmora::shell::SetupContext context;
    context.roamingDataDir = dir;
    plugin->setup(context);
    run("load", {{"db", "sqlite:kot.db"}});
    run("execute", {{"db", "sqlite:kot.db"},
                    {"query",
                     "CREATE TABLE lines (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                     "order_id TEXT, item_id INTEGER, quantity INTEGER, price REAL)"}});
  }
  ~Fixture() {
    // The plugin gets its exit call while the waiter is still alive and before its folder is
    // deleted.
    plugin->exit();
    fs::remove_all(dir);
  }
  // Blocks until the answer arrives, which makes consecutive calls strictly sequential. The
  // command must be one the plugin knows: the result of handle() is not looked at, and `call`
  // holds its reply throughout the wait, so the drop-time rejection cannot step in.
  Answer run(const std::string& command, Json args) {
    pelmora::shell::Invocation call{
        "plugin:sql|" + command, command, {std::move(args), {}}, {}, waiter.reply()};
    plugin->handle(call);
    return waiter.wait();
  }

  fs::path dir;
  std::unique_ptr<pelmora::shell::Plugin> plugin = pelmora::bridges::makeSqlPlugin();
  Waiter waiter;
};

// Four values in the order of the placeholders in kInsert: order_id, item_id, quantity, price. The
// row id is left to AUTOINCREMENT, so repeated inserts never collide.
Json insertValues(int i) {
  return Json::array({"offline-1", i, 2, 120.5});
}
const char* kInsert = "INSERT INTO lines (order_id, item_id, quantity, price) VALUES (?, ?, ?, ?)";

void thousandExecutes(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      // Each insert is a full round trip through the plugin and the waiter, so the time holds 1000
      // waits as well as 1000 statements.
      f.run("execute", {{"db", "sqlite:kot.db"}, {"query", kInsert}, {"values", insertValues(i)}});
    }
  }
}
BENCHMARK(thousandExecutes)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

void oneBatchOfThousand(benchmark::State& state) {
  Fixture f;
  // The list is built once, off the clock, but copied into the arguments inside the timed loop.
  // The three iterations add to the same table, which ends with 3000 rows.
  Json statements = Json::array();
  for (int i = 0; i < 1000; ++i) {
    statements.push_back({{"query", kInsert}, {"values", insertValues(i)}});
  }
  for (auto _ : state) {
    const Answer answer = f.run("batch", {{"db", "sqlite:kot.db"}, {"statements", statements}});
    if (answer.kind != Answer::Kind::Value)
      state.SkipWithError(answer.error.c_str());
  }
}
BENCHMARK(oneBatchOfThousand)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5);

constexpr int kVariantsPerItem = 3;
const char* kMenuSchema[] = {
    "CREATE TABLE IF NOT EXISTS items (id INTEGER PRIMARY KEY, category_id INTEGER, name TEXT NOT "
    "NULL, price REAL NOT NULL, image TEXT, thumbnail_url TEXT, local_image_path TEXT, sort_order "
    "INTEGER)",
    "CREATE TABLE IF NOT EXISTS variants (id INTEGER PRIMARY KEY, item_id INTEGER, name TEXT NOT "
    "NULL, price REAL NOT NULL)"};

// The statements of the page's menu rewrite, in its order: both deletes, then each item followed
// by its variants.
Json menuRewrite(int items) {
  Json statements = Json::array();
  statements.push_back({{"query", "DELETE FROM items"}, {"values", Json::array()}});
  statements.push_back({{"query", "DELETE FROM variants"}, {"values", Json::array()}});
  for (int i = 1; i <= items; ++i) {
    statements.push_back(
        {{"query",
          "INSERT INTO items (id, category_id, name, price, image, thumbnail_url, "
          "local_image_path, sort_order) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"},
         {"values", Json::array({i, i % 40, "Dish " + std::to_string(i), 120 + (i % 50), nullptr,
                                 "http://127.0.0.1/media/" + std::to_string(i) + ".png",
                                 "thumbnails/" + std::to_string(i) + "-x.png", i})}});
    for (int v = 0; v < kVariantsPerItem; ++v) {
      // Ids stay unique across items because each item owns a block of three: item 1 gets 3, 4 and
      // 5, item 2 gets 6, 7 and 8.
      statements.push_back(
          {{"query", "INSERT INTO variants (id, item_id, name, price) VALUES (?, ?, ?, ?)"},
           {"values", Json::array({(i * kVariantsPerItem) + v, i, "Size " + std::to_string(v),
                                   90 + (v * 20)})}});
    }
  }
  return statements;
}

// The menu sizes every rewrite benchmark runs at, each timed once per repetition.
void menuSizes(benchmark::internal::Benchmark* b) {
  // Real time is reported because the benchmark thread sleeps in wait() while an answer is made
  // elsewhere, and its own CPU time would leave that out.
  b->Arg(1000)
      ->Arg(5000)
      ->Arg(20000)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(5)
      ->UseRealTime();
}

// The whole bridge command: the arguments read into statements, the transaction, the answer.
void menuRewriteBatch(benchmark::State& state) {
  Fixture f;
  for (const char* create : kMenuSchema) {
    f.run("execute", {{"db", "sqlite:kot.db"}, {"query", create}});
  }
  const Json statements = menuRewrite(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // The copy of the statements is made with the clock stopped and then moved into the call, so
    // the figure covers the command and not the benchmark's own copying.
    state.PauseTiming();
    Json args = {{"db", "sqlite:kot.db"}, {"statements", statements}};
    state.ResumeTiming();
    const Answer answer = f.run("batch", std::move(args));
    if (answer.kind != Answer::Kind::Value)
      state.SkipWithError(answer.error.c_str());
  }
  state.counters["statements"] = static_cast<double>(statements.size());
}
BENCHMARK(menuRewriteBatch)->Apply(menuSizes);

// The SQL part alone, on one connection in one transaction: `run` executes one statement.
template <typename Run>
void menuRewriteTransaction(benchmark::State& state, const char* name, Run run) {
  // The name keeps the folders of the two variants apart within one process.
  const fs::path dir = fs::temp_directory_path() /
                       ("pelmora-bench-" + std::string(name) + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  // SQLite creates a missing database file but not a missing folder.
  fs::create_directories(dir);
  auto db = pelmora::bridges::sql::openConnection(dir / "kot.db");
  if (!db) {
    state.SkipWithError(db.error().c_str());
    return;
  }
  for (const char* create : kMenuSchema) {
    sqlite3_exec(db->get(), create, nullptr, nullptr, nullptr);
  }
  const Json statements = menuRewrite(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // IMMEDIATE takes the write lock at the start instead of at the first write. BEGIN and COMMIT
    // are both inside the timed loop, so the cost of committing is part of the result.
    sqlite3_exec(db->get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    run(db->get(), statements);
    sqlite3_exec(db->get(), "COMMIT", nullptr, nullptr, nullptr);
  }
  // The connection is released before its folder is deleted.
  db->reset();
  fs::remove_all(dir);
}

// Each distinct statement prepared once and bound per row, as the batch does.
void menuRewritePreparedOnce(benchmark::State& state) {
  menuRewriteTransaction(state, "once", [&](sqlite3* db, const Json& statements) {
    // A new runner for each transaction, gone again before the COMMIT. However long the list, it
    // holds only four distinct texts: two deletes and two inserts.
    pelmora::bridges::sql::BatchRunner runner(db);
    for (const auto& statement : statements) {
      if (!runner.execute(statement.at("query").get_ref<const std::string&>(),
                          statement.at("values")))
        state.SkipWithError("a statement failed");
    }
  });
}

// Every row's statement prepared afresh, as the batch did before.
void menuRewritePreparingEveryRow(benchmark::State& state) {
  menuRewriteTransaction(state, "each", [&](sqlite3* db, const Json& statements) {
    for (const auto& statement : statements) {
      // Same list, same order and same transaction as the prepared-once run, so the difference
      // between the two timings is the cost of preparing.
      if (!pelmora::bridges::sql::execute(db, statement.at("query").get_ref<const std::string&>(),
                                          statement.at("values")))
        state.SkipWithError("a statement failed");
    }
  });
}

BENCHMARK(menuRewritePreparedOnce)->Apply(menuSizes);
BENCHMARK(menuRewritePreparingEveryRow)->Apply(menuSizes);

void selectOneRowThroughTheRouter(benchmark::State& state) {
  const fs::path dir =
      fs::temp_directory_path() / ("pelmora-bench-r-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  pelmora::shell::PermissionTable permissions;
  for (const char* key : {"plugin:sql|load", "plugin:sql|execute", "plugin:sql|select"}) {
    // Grants the three commands used below to "main", the same name the call origin carries; the
    // scope part stays empty.
    permissions.allowed[key].push_back({{"main"}, {}});
  }
  std::vector<std::unique_ptr<pelmora::shell::Plugin>> plugins;
  plugins.push_back(pelmora::bridges::makeSqlPlugin());
  pelmora::shell::CommandRouter router(
      std::move(plugins),
      [](const std::string&, const pelmora::shell::Payload&, pelmora::shell::Reply&) {
        // Declines whatever reaches it; the commands sent here are all plugin:sql ones.
        return false;
      },
      permissions);
  pelmora::shell::SetupContext context;
  context.roamingDataDir = dir;
  // Has to come before the first dispatch, as plugins are set up once before they answer commands.
  router.setupPlugins(context, Json::object());
  const pelmora::shell::CallOrigin origin{"main", true};
  Waiter waiter;
  const auto run = [&](const std::string& name, Json args) {
    router.dispatch(name, {std::move(args), {}}, origin, waiter.reply());
    return waiter.wait();
  };
  run("plugin:sql|load", {{"db", "sqlite:kot.db"}});
  run("plugin:sql|execute", {{"db", "sqlite:kot.db"}, {"query", "CREATE TABLE t (id, name)"}});
  run("plugin:sql|execute",
      {{"db", "sqlite:kot.db"}, {"query", "INSERT INTO t VALUES (1, 'Tea')"}});
  // No iteration count is fixed, so the library picks one. The select leaves the table as it was,
  // so each pass does the same work on the single row.
  for (auto _ : state) {
    const Answer answer =
        run("plugin:sql|select",
            {{"db", "sqlite:kot.db"}, {"query", "SELECT * FROM t WHERE id = ?"}, {"values", {1}}});
    if (answer.kind != Answer::Kind::Value)
      state.SkipWithError(answer.error.c_str());
  }
  // Called by hand while the waiter still exists: it was declared after the router and is
  // destroyed before it.
  router.exitPlugins();
  fs::remove_all(dir);
}
BENCHMARK(selectOneRowThroughTheRouter)->Unit(benchmark::kMicrosecond)->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
