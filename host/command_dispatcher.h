// The handler of the program's own commands: print_thermal and nothing else.
#pragma once

#include <string>

#include "shell/plugin.h"

namespace pelmora::host {

// Handles a command named exactly "print_thermal" (synchronously, on the calling thread) and
// answers through `reply`; answers false for every other name.
bool dispatchOwnCommand(const std::string& name, const shell::Payload& payload,
                        shell::Reply& reply);

}  // namespace pelmora::host
