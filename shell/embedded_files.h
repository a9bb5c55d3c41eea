// The embedded page: a static table of Brotli-compressed files and the rules by which the local
// origin maps a request address to one of them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/embedded_table.h"
#include "shell/plugin.h"

namespace pelmora::shell {

struct ServedFile {
  int status = 200;
  std::string contentType;
  Bytes body;
};

// The plain bytes of the record with that key; nothing when there is none or it fails to
// decompress.
std::optional<Bytes> embeddedGet(EmbeddedTable table, std::string_view key);

// The asset key of a request path; "/" and "\" both separate components, "." and ".." stay.
std::string assetKeyOf(std::string_view path);

// Answers a request address of the local origin `origin` ("pelmora://localhost").
ServedFile serveEmbedded(EmbeddedTable table, std::string_view address, std::string_view origin);

}  // namespace pelmora::shell
