// The per-user folders named by the application identifier.
#pragma once

#include <filesystem>
#include <string_view>

#include "shell/result.h"

namespace pelmora::shell {

struct AppDirs {
  std::filesystem::path roamingData;
  std::filesystem::path localData;
};

// Linux: both are $XDG_DATA_HOME/<identifier>, or ~/.local/share/<identifier>.
// Windows: the known folders RoamingAppData and LocalAppData, each with <identifier>.
Result<AppDirs> resolveAppDirs(std::string_view identifier);

}  // namespace pelmora::shell
