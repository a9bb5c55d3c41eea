// build_app_context: the program's compiled-in configuration, assembled into the generated
// context the shell keeps until the process ends.
#pragma once

#include <string_view>

#include "shell/app_context.h"
#include "shell/result.h"

namespace pelmora::host {

inline constexpr std::string_view kIdentifier = "com.quorvel.pelmora";
inline constexpr std::string_view kProductName = "pelmora";
inline constexpr std::string_view kVersionText = "0.1.0";

// "MAJOR.MINOR.PATCH" with decimal parts and no leading zeros.
Result<shell::SemanticVersion> parseSemanticVersion(std::string_view text);

Result<shell::AppContext> buildAppContext(shell::EmbeddedTable files);

}  // namespace pelmora::host
