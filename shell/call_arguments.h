// Reading a page command's arguments from the JSON text the page sent: any text, however
// malformed or deep, gives a value or a clear error, never a crash.
#pragma once

#include <cstddef>
#include <string_view>

#include "shell/plugin.h"
#include "shell/result.h"

namespace pelmora::shell {

// Deep enough for any command of the page, shallow enough that code walking a value
// recursively stays far from the end of its stack.
inline constexpr std::size_t kMaxArgumentDepth = 256;

Result<Json> parseArguments(std::string_view text);

}  // namespace pelmora::shell
