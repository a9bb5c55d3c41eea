// Percent-decoding and UTF-8 repair for request paths, and the UTF-8 check of reply bodies.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmora::shell {

// Decodes %XX escapes (a '%' not followed by two hex digits stays as it is) and replaces byte
// sequences that are not valid UTF-8 with U+FFFD.
std::string percentDecodeLossy(std::string_view text);

std::string repairUtf8(std::string_view bytes);

// How much of the front of `bytes` is whole, valid UTF-8: all of it, or up to the first sequence
// that is invalid or cut off at the end.
std::size_t validUtf8Length(std::string_view bytes);

}  // namespace pelmora::shell
