// Percent-decoding and UTF-8 repair for request paths.
#pragma once

#include <string>
#include <string_view>

namespace pelmora::shell {

// Decodes %XX escapes (a '%' not followed by two hex digits stays as it is) and replaces byte
// sequences that are not valid UTF-8 with U+FFFD.
std::string percentDecodeLossy(std::string_view text);

std::string repairUtf8(std::string_view bytes);

}  // namespace pelmora::shell
