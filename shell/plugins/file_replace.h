// Whole-file saves that replace the old content in one step: the new bytes go to a file beside
// the target, reach the disk, and are renamed over it, so a crash or a full disk never leaves
// half a file under the target's name.
#pragma once

#include <filesystem>
#include <string_view>

#include "shell/result.h"

namespace pelmora::bridges::files {

enum class Readers {
  Everyone,  // 0644 before the umask
  OwnerOnly  // 0600: the file holds secrets such as session cookies
};

// Fails with the system's reason only; the caller names the file in its own text.
Result<Done> replaceFile(const std::filesystem::path& target, std::string_view bytes,
                         Readers readers);

}  // namespace pelmora::bridges::files
