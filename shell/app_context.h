// The generated context the program hands the shell: identity, the window record, security and
// bridge settings, the window icon, the embedded page and the resolved grants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shell/embedded_files.h"
#include "shell/permissions.h"
#include "shell/plugin.h"

namespace pelmora::shell {

struct SemanticVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
  auto operator<=>(const SemanticVersion&) const = default;
};

inline std::string versionText(const SemanticVersion& version) {
  return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
         std::to_string(version.patch);
}

struct WindowConfig {
  std::string label;
  std::string url;  // relative to the local origin
  std::string title;
  int width = 800;
  int height = 600;
  bool create = true;
  bool resizable = true;
  bool decorations = true;
  bool focus = true;
  bool visible = true;
};

struct WindowIcon {
  std::span<const std::uint8_t> rgba;  // rows top to bottom, straight alpha
  int width = 0;
  int height = 0;
};

struct AppContext {
  std::string productName;
  SemanticVersion version;
  std::string identifier;
  // The package this executable was installed from ("deb"); none for a plain build.
  std::optional<std::string> bundleType;
  std::vector<WindowConfig> windows;
  // Folder below the roaming application data folder that the asset protocol may serve.
  std::string assetScopeFolder;
  // Largest file the asset protocol serves.
  std::size_t assetMaxBytes = 0;
  Json pluginConfig = Json::object();  // entries by plugin name
  PermissionTable permissions;
  WindowIcon icon;
  EmbeddedTable files;
};

}  // namespace pelmora::shell
