// The table of embedded files as the build generates it: kept apart from the serving rules so
// that the generated source includes nothing heavy and rebuilds in moments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pelmora::shell {

struct EmbeddedFile {
  std::string_view key;  // asset key, "/index.html"
  const std::uint8_t* compressed;
  std::size_t compressedSize;
};

using EmbeddedTable = std::span<const EmbeddedFile>;

}  // namespace pelmora::shell
