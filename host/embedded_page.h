// The page's files, compressed into the program at build time by the embed generator.
#pragma once

#include "shell/embedded_table.h"

namespace pelmora::host {

shell::EmbeddedTable embeddedPage();

}  // namespace pelmora::host
