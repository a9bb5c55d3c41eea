// Start-up steps that must end the process on failure: building the generated context on its
// own thread, and the exit code 101 every start-up failure uses.
#pragma once

#include <functional>
#include <string_view>

#include "shell/app_context.h"
#include "shell/result.h"

namespace pelmora::host {

inline constexpr int kStartupFailureCode = 101;

using ContextBuilder = std::function<shell::Result<shell::AppContext>()>;

// Runs `build` on a thread with an 8 MiB stack and waits for it. When the thread cannot start or
// the build fails, writes the fixed text to standard error and exits with code 101.
shell::AppContext buildContextOrExit(const ContextBuilder& build);

// Writes `message` and a line feed to standard error and exits with code 101.
[[noreturn]] void failStartup(std::string_view message);

}  // namespace pelmora::host
