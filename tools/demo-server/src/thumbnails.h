// Menu pictures drawn by the server itself: a tinted tile with the dish's initials, as SVG.
#pragma once

#include <cstdint>
#include <string>

namespace pelmora::demo {

// URL path of an item's picture. The last segment carries the name, so a renamed dish gets a
// new file name and the till's cache (which never downloads a name twice) fetches it afresh.
std::string itemPicturePath(int64_t itemId, const std::string& itemName, bool thumbnail);
std::string pictureSvg(const std::string& itemName, bool thumbnail);

}  // namespace pelmora::demo
