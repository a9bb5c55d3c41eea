// The log bridge: at set-up it opens logs/pelmora.log under the local application data folder and
// becomes the process-wide log sink (Info level, standard output then the file).
#pragma once

#include <memory>

#include "shell/plugin.h"

namespace pelmora::host {

std::unique_ptr<shell::Plugin> makeLogPlugin();

}  // namespace pelmora::host
