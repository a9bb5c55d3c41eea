// Which package the running executable was installed from. Packaging writes the type into a
// marker inside the installed copy of the executable (host/tools/mark_bundle.cpp); a plain build
// leaves the marker blank.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelmora::host {

// The marker: this prefix, then kBundleTypeSize bytes holding the type, padded with NUL bytes.
inline constexpr std::string_view kBundleMarkerPrefix = "pelmora bundle type:";
inline constexpr std::size_t kBundleTypeSize = 16;

std::optional<std::string> installedBundleType();

}  // namespace pelmora::host
