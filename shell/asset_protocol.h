// The asset protocol: serves a local file named by its full path, only inside its scope folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "shell/embedded_files.h"

namespace pelmora::shell {

// `address` is the full request address, "asset://localhost/" followed by the percent-encoded
// absolute path. `scopeRoot` is the folder that, with everything below it, may be served; a
// file of more than `maxBytes` is refused.
ServedFile serveAsset(std::string_view address, const std::filesystem::path& scopeRoot,
                      std::size_t maxBytes);

inline constexpr std::string_view kAssetOrigin = "asset://localhost";

}  // namespace pelmora::shell
