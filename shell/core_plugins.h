// The shell's own plugins, registered before the program's bridges: "app" answers what the
// program is, "resources" releases what the page holds by number.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "shell/plugin.h"
#include "shell/resources.h"

namespace pelmora::shell {

// The shell's own version: it is built with the program and carries the program's number.
inline constexpr std::string_view kShellVersion = PELMORA_SHELL_VERSION;

struct AppInfo {
  std::string name;        // the product name
  std::string version;     // "MAJOR.MINOR.PATCH"
  std::string identifier;  // "com.quorvel.pelmora"
  // The package the running executable was installed from ("deb"); none for a plain build.
  std::optional<std::string> bundleType;
};

// plugin:app|name, version, identifier, corvane_version and bundle_type.
std::unique_ptr<Plugin> makeAppPlugin(AppInfo info);

// plugin:resources|close {rid}.
std::unique_ptr<Plugin> makeResourcesPlugin(std::shared_ptr<ResourceTable> table);

}  // namespace pelmora::shell
