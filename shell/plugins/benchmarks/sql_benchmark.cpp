// Timing of the SQL bridge on a real database file: 1000 inserts one statement at a time versus
// one batch, and one select through the shell's router and permission check.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>

#include "shell/plugins/bridges.h"
#include "shell/router.h"

namespace {

using pelmora::shell::Answer;
using pelmora::shell::Json;
namespace fs = std::filesystem;

// A reply sink and a bounded wait for it.
class Waiter {
 public:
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
    ready_.wait_for(lock, std::chrono::seconds(60), [&] { return answer_.has_value(); });
    return answer_.value_or(Answer::ofError("no answer"));
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<Answer> answer_;
};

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
    plugin->exit();
    fs::remove_all(dir);
  }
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

Json insertValues(int i) {
  return Json::array({"offline-1", i, 2, 120.5});
}
const char* kInsert = "INSERT INTO lines (order_id, item_id, quantity, price) VALUES (?, ?, ?, ?)";

void thousandExecutes(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      f.run("execute", {{"db", "sqlite:kot.db"}, {"query", kInsert}, {"values", insertValues(i)}});
    }
  }
}
BENCHMARK(thousandExecutes)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

void oneBatchOfThousand(benchmark::State& state) {
  Fixture f;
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

void selectOneRowThroughTheRouter(benchmark::State& state) {
  const fs::path dir =
      fs::temp_directory_path() / ("pelmora-bench-r-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  pelmora::shell::PermissionTable permissions;
  for (const char* key : {"plugin:sql|load", "plugin:sql|execute", "plugin:sql|select"}) {
    permissions.allowed[key].push_back({{"main"}, {}});
  }
  std::vector<std::unique_ptr<pelmora::shell::Plugin>> plugins;
  plugins.push_back(pelmora::bridges::makeSqlPlugin());
  pelmora::shell::CommandRouter router(
      std::move(plugins),
      [](const std::string&, const pelmora::shell::Payload&, pelmora::shell::Reply&) {
        return false;
      },
      permissions);
  pelmora::shell::SetupContext context;
  context.roamingDataDir = dir;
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
  for (auto _ : state) {
    const Answer answer =
        run("plugin:sql|select",
            {{"db", "sqlite:kot.db"}, {"query", "SELECT * FROM t WHERE id = ?"}, {"values", {1}}});
    if (answer.kind != Answer::Kind::Value)
      state.SkipWithError(answer.error.c_str());
  }
  router.exitPlugins();
  fs::remove_all(dir);
}
BENCHMARK(selectOneRowThroughTheRouter)->Unit(benchmark::kMicrosecond)->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
