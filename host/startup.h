// Start-up steps that must end the process on failure: building the generated context on its
// own thread, and the exit code 101 every start-up failure uses. Each failure goes to standard
// error and then to a notice that can tell a person at the screen.
#pragma once

#include <functional>
#include <string_view>

#include "shell/app_context.h"
#include "shell/result.h"

namespace pelmora::host {

inline constexpr int kStartupFailureCode = 101;

using ContextBuilder = std::function<Result<shell::AppContext>()>;
// Shows the failure's text; returns once the person has seen it. May be empty.
using FailureNotice = std::function<void(std::string_view)>;

// Runs `build` on a thread with an 8 MiB stack and waits for it. When the thread cannot start or
// the build fails, ends the process as failStartup does with the fixed text.
shell::AppContext buildContextOrExit(const ContextBuilder& build, const FailureNotice& notice);

// Writes `message` and a line feed to standard error, hands it to `notice` and exits with code
// 101. Standard error comes first, so the reason is kept even if the notice never returns.
[[noreturn]] void failStartup(std::string_view message, const FailureNotice& notice);

}  // namespace pelmora::host
