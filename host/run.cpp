// Start-up in its fixed order: bridges, handler, set-up step, context, shell, event loop.
#include "host/run.h"

#include <unistd.h>

#include <cstdlib>

#include "host/command_dispatcher.h"
#include "host/log_bridge.h"
#include "shell/plugins/bridges.h"
#include "shell/plugins/freed_memory.h"
#include "shell/qt/failure_box.h"
#include "shell/qt/shell_app.h"

namespace pelmora::host {
namespace {

// Chromium's sandbox refuses to start as root; there the web view runs without it.
void allowWebViewAsRoot() {
#ifndef _WIN32
  if (::geteuid() == 0) {
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);  // NOLINT(concurrency-mt-unsafe)
  }
#endif
}

// A desktop user starts the program from a menu and never sees standard error.
void showFailure(std::string_view message) {
  shell::showFailureBox("Pelmora Till could not start", message);
}

}  // namespace

int run(const ContextBuilder& build) {
  bridges::returnLargeBlocksWhenFreed();
  shell::ShellBuilder builder;
  builder.plugin(bridges::makeHttpPlugin())
      .plugin(bridges::makeSqlPlugin())
      .plugin(bridges::makeFsPlugin())
      .plugin(makeLogPlugin())
      .plugin(bridges::makePathPlugin())
      .plugin(bridges::makeSecretPlugin())
      .commandHandler(dispatchOwnCommand)
      .setupStep([] { return std::optional<std::string>(); })
      .failureNotice(showFailure);

  shell::AppContext context = buildContextOrExit(build, showFailure);

  allowWebViewAsRoot();
  auto app = builder.build(std::move(context));
  if (!app) {
    failStartup("error while running corvane application: " + app.error(), showFailure);
  }
  return app.value()->run();
}

}  // namespace pelmora::host
