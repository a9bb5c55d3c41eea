// Writes one row through the SQL bridge, says so once the bridge has answered, then waits to
// be killed: the durability test's child process.
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "shell/plugins/bridges.h"
#include "tests/plugin_harness.h"

namespace {

// Sets up the bridge on the folder given as the only argument, then loads a database, creates a
// table and inserts a row, waiting for each answer before the next call. Only the insert is
// checked, since it cannot succeed if an earlier step failed; its error goes to stderr with exit
// code 1.
int writeAndWait(const char* dataDir) {
  auto plugin = pelmora::bridges::makeSqlPlugin();
  pelmora::shell::SetupContext context;
  context.roamingDataDir = dataDir;
  plugin->setup(context);
  const auto run = [&](const char* command, pelmora::shell::Json args) {
    return pelmora::bridges::testing::start(*plugin, command,
                                            pelmora::shell::Payload{std::move(args), {}})
        .wait()
        .value_or(pelmora::shell::Answer::ofError("no answer"));
  };
  run("load", {{"db", "sqlite:kot.db"}});
  run("execute", {{"db", "sqlite:kot.db"}, {"query", "CREATE TABLE kept (note TEXT)"}});
  const auto answer = run("execute", {{"db", "sqlite:kot.db"},
                                      {"query", "INSERT INTO kept VALUES (?)"},
                                      {"values", {"survives"}}});
  if (answer.kind != pelmora::shell::Answer::Kind::Value) {
    std::fprintf(stderr, "%s\n", answer.error.c_str());
    return 1;
  }
  std::fputs("answered\n", stdout);
  // Output to a pipe is buffered and this process never exits normally, so without the flush the
  // parent would not see the line.
  std::fflush(stdout);
  // pause() returns after a handled signal, hence the loop.
  for (;;) {
    pause();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    return 2;
  }
  try {
    return writeAndWait(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
