// The program's start-up routine.
#pragma once

#include "host/startup.h"

namespace pelmora::host {

// Registers the bridges, the own-command handler and the set-up step, builds the generated
// context on its thread (through `build`), builds the shell and runs it. Answers the exit code.
int run(const ContextBuilder& build);

}  // namespace pelmora::host
