// The command line Qt is given. The program takes no arguments of its own, so Qt sees only the
// program name; Qt keeps references to both for the life of the application object.
#pragma once

namespace pelmora::shell::qt_arguments {

inline int argc = 1;
inline char programName[] = "pelmora";
inline char* argv[] = {programName, nullptr};

}  // namespace pelmora::shell::qt_arguments
