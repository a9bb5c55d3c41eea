// The resolved grants of the window "main": which bridge commands its page may call, and the
// scopes that come with them.
#pragma once

#include "shell/permissions.h"

namespace pelmora::host {

shell::PermissionTable mainWindowPermissions();

}  // namespace pelmora::host
