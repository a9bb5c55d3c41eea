// Per-user folder lookup following each platform's own conventions.
#include "shell/app_dirs.h"

#ifdef _WIN32
#include <windows.h>
// knownfolders.h and shlobj.h need the types of windows.h first.
#include <knownfolders.h>
#include <shlobj.h>
#else
#include <cstdlib>
#endif

#include <string>

#include "shell/native_text.h"

namespace pelmora::shell {
namespace {

#ifdef _WIN32

// The shell's own record of the folder: the environment may lack %APPDATA% (a service, a
// scheduled task) or carry it in the wrong code page.
Result<std::filesystem::path> knownFolder(const KNOWNFOLDERID& id, std::string_view what) {
  PWSTR raw = nullptr;
  const HRESULT found = SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &raw);
  std::filesystem::path folder;
  if (SUCCEEDED(found) && raw != nullptr) {
    folder = raw;
  }
  CoTaskMemFree(raw);
  if (folder.empty()) {
    return Failure{"the per-user " + std::string(what) + " folder is not known"};
  }
  return folder;
}

#else

std::filesystem::path fromEnvironment(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read at start-up
  return value == nullptr ? std::filesystem::path() : std::filesystem::path(value);
}

#endif

}  // namespace

Result<AppDirs> resolveAppDirs(std::string_view identifier) {
  const auto name = pathFromUtf8(identifier);
#ifdef _WIN32
  auto roaming = knownFolder(FOLDERID_RoamingAppData, "roaming application data");
  if (!roaming) {
    return Failure{roaming.error()};
  }
  auto local = knownFolder(FOLDERID_LocalAppData, "local application data");
  if (!local) {
    return Failure{local.error()};
  }
  return AppDirs{roaming.value() / name, local.value() / name};
#else
  std::filesystem::path base = fromEnvironment("XDG_DATA_HOME");
  if (base.empty() || !base.is_absolute()) {
    const auto home = fromEnvironment("HOME");
    if (home.empty()) {
      return Failure{"neither XDG_DATA_HOME nor HOME is set"};
    }
    base = home / ".local" / "share";
  }
  return AppDirs{base / name, base / name};
#endif
}

}  // namespace pelmora::shell
