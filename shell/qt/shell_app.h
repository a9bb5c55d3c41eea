// The window shell: a builder that takes plugins in order, the handler of the program's own
// commands and a set-up step; the built application owns the event loop, the window and its
// web view.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_context.h"
#include "shell/plugin.h"
#include "shell/result.h"
#include "shell/router.h"

namespace pelmora::shell {

using SetupStep = std::function<std::optional<std::string>()>;
// Tells a person that start-up failed; the text has already gone to standard error.
using FailureNotice = std::function<void(std::string_view)>;

class ShellApp;

class ShellBuilder {
 public:
  ShellBuilder& plugin(std::unique_ptr<Plugin> plugin);
  ShellBuilder& commandHandler(CommandHandler handler);
  ShellBuilder& setupStep(SetupStep step);
  // Called when creating the window or the set-up step fails, before the process ends.
  ShellBuilder& failureNotice(FailureNotice notice);

  // Creates the event loop on the calling thread and runs each plugin's set-up in order.
  Result<std::unique_ptr<ShellApp>> build(AppContext context);

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHandler commandHandler_;
  SetupStep setupStep_;
  FailureNotice failureNotice_;
};

class ShellApp {
 public:
  ShellApp(const ShellApp&) = delete;
  ShellApp& operator=(const ShellApp&) = delete;
  ShellApp(ShellApp&&) = delete;
  ShellApp& operator=(ShellApp&&) = delete;
  ~ShellApp();

  // Runs the event loop until the window is closed or a termination signal arrives, then runs
  // the plugins' exit hooks. Answers the process exit code.
  int run();

 private:
  friend class ShellBuilder;
  struct Parts;
  explicit ShellApp(std::unique_ptr<Parts> parts);

  std::optional<std::string> createWindows();

  std::unique_ptr<Parts> parts_;
};

}  // namespace pelmora::shell
