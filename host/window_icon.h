// The default window icon: 32 x 32 straight-alpha RGBA, computed at compile time.
#pragma once

#include "shell/app_context.h"

namespace pelmora::host {

shell::WindowIcon defaultWindowIcon();

}  // namespace pelmora::host
