// Content types of served files: by the body's file signature first, then by the path's extension.
#pragma once

#include <string>
#include <string_view>

#include "shell/plugin.h"

namespace pelmora::shell {

// The type for a response to `path` carrying `body`. SVG paths skip the signature test, because
// an SVG body would otherwise be taken for XML.
std::string contentTypeFor(std::string_view path, const Bytes& body);

}  // namespace pelmora::shell
