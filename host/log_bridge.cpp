// The log bridge plugin. Its page command is never granted, so it handles no commands; its whole
// job is the sink.
#include "host/log_bridge.h"

#include <iostream>

#include "host/log_output.h"
#include "shell/log.h"
#include "shell/native_text.h"

namespace pelmora::host {
namespace {

// The sink that setup installs does all the work: a message is filtered by level, formatted once,
// then written to standard output and to the log file.
class LogPlugin final : public shell::Plugin {
 public:
  [[nodiscard]] std::string_view name() const override { return "log"; }

  // Each step that fails returns its reason before setLogSink is reached, so a failed set-up
  // installs no sink.
  std::optional<std::string> setup(const shell::SetupContext& context) override {
    const auto folder = context.localDataDir / "logs";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
      return "cannot create the log folder " + shell::utf8FromPath(folder) + ": " + error.message();
    }
    auto file = std::make_shared<LogFile>(folder / "pelmora.log");
    if (auto failure = file->open()) {
      return failure;
    }
    auto out = std::make_shared<StdoutLog>();
    // The lambda shares ownership of both outputs, which keeps them alive after this method
    // returns.
    shell::setLogSink(
        [file, out](LogLevel level, std::string_view target, std::string_view message) {
          if (!passesInfoLevel(level)) {
            return;
          }
          const std::string line =
              formatLogLine(std::chrono::system_clock::now(), target, level, message);
          out->write(line);
          if (auto failure = file->write(line)) {
            // Reported on standard error, because a log call here would lead back into this sink.
            std::cerr << "Error performing logging. " << *failure << std::endl;
          }
        });
    return std::nullopt;
  }

  bool handle(shell::Invocation& /*invocation*/) override { return false; }
};

}  // namespace

std::unique_ptr<shell::Plugin> makeLogPlugin() {
  return std::make_unique<LogPlugin>();
}

}  // namespace pelmora::host
