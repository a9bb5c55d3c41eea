// Which files the file-system bridge may touch: resolving a page path against its base folder
// and testing it against the call's path scope.
//
// Scope entries are {"path": "<pattern>"}. A leading `$APPDATA` stands for the application data
// folder. Patterns are matched segment by segment: `*` matches any run of characters inside one
// segment, a segment `**` matches any number of segments (none included). So
// "$APPDATA/thumbnails" is the folder itself and "$APPDATA/thumbnails/**" everything below it.
// A path is allowed when no deny entry and at least one allow entry match both its lexical form
// and the form with every symbolic link resolved, so a link cannot lead out of the scope.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "shell/plugin.h"
#include "shell/result.h"

namespace pelmora::bridges::files {

namespace fs = std::filesystem;

inline constexpr int kAppDataDirectory = 14;

// The folder a base-directory number names.
Result<fs::path> baseDirectory(int number, const fs::path& appData);

// The absolute path a call names: `path` below the base folder, or `path` itself when it is
// absolute and no base is given. A ".." component is refused ("forbidden path: ...").
Result<fs::path> resolvePath(const std::string& path, std::optional<int> baseDir,
                             const fs::path& appData);

bool pathMatchesPattern(const fs::path& path, const std::string& pattern, const fs::path& appData);

// Refuses with "forbidden path: " + path.
Result<Done> checkPathScope(const shell::Scope& scope, const fs::path& path,
                            const fs::path& appData);

// "%2F"-style escapes decoded; malformed escapes refused.
Result<std::string> percentDecode(const std::string& text);

}  // namespace pelmora::bridges::files
