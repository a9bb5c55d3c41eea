// Per-user folder lookup following each platform's own conventions.
#include "shell/app_dirs.h"

#include <cstdlib>
#include <string>

namespace pelmora::shell {
namespace {

std::filesystem::path fromEnvironment(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read at start-up
  return value == nullptr ? std::filesystem::path() : std::filesystem::path(value);
}

}  // namespace

Result<AppDirs> resolveAppDirs(std::string_view identifier) {
#ifdef _WIN32
  const auto roaming = fromEnvironment("APPDATA");
  const auto local = fromEnvironment("LOCALAPPDATA");
  if (roaming.empty() || local.empty()) {
    return Result<AppDirs>::failure("the per-user application data folders are not known");
  }
  return AppDirs{roaming / identifier, local / identifier};
#else
  std::filesystem::path base = fromEnvironment("XDG_DATA_HOME");
  if (base.empty() || !base.is_absolute()) {
    const auto home = fromEnvironment("HOME");
    if (home.empty()) {
      return Result<AppDirs>::failure("neither XDG_DATA_HOME nor HOME is set");
    }
    base = home / ".local" / "share";
  }
  return AppDirs{base / identifier, base / identifier};
#endif
}

}  // namespace pelmora::shell
