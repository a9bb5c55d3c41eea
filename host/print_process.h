// Runs the printing program once: the text piped to its standard input, its output inherited,
// waited for on the calling thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/print_command.h"

namespace pelmora::host {

// Nothing on success, else the failure text the page receives.
std::optional<std::string> runPrintProgram(const PrintProgram& program, std::string_view text);

}  // namespace pelmora::host
