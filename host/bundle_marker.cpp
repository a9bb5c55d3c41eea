// The marker itself. Volatile, so the compiler reads the bytes the packaging step may have
// written instead of the blank ones it compiled in.
#include "host/bundle_marker.h"

namespace pelmora::host {
namespace {

// NOLINTNEXTLINE(cppcoreguidelines-avoid-c-arrays): the bytes must sit in the executable as is
volatile const char kMarker[] = "pelmora bundle type:\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0";
static_assert(sizeof kMarker == kBundleMarkerPrefix.size() + kBundleTypeSize + 1);
// Counted from the array, not the prefix text: the text must appear once in the executable.
constexpr std::size_t kTypeStart = sizeof kMarker - kBundleTypeSize - 1;

}  // namespace

std::optional<std::string> installedBundleType() {
  std::string type;
  for (std::size_t i = kTypeStart; i < sizeof kMarker - 1 && kMarker[i] != '\0'; ++i) {
    type.push_back(kMarker[i]);
  }
  if (type.empty()) {
    return std::nullopt;
  }
  return type;
}

}  // namespace pelmora::host
