// Wildcard matching shared by the URL and path scopes.
#pragma once

#include <string_view>

namespace pelmora::bridges {

// `*` matches any run of characters (including none); everything else matches literally.
bool globMatches(std::string_view text, std::string_view glob);

}  // namespace pelmora::bridges
