// Handing memory freed by a large call back to the system.
#pragma once

#include <cstddef>

namespace pelmora::bridges {

// Calls that move at least this many bytes, or run this many statements, count as large.
inline constexpr std::size_t kLargeCallBytes = 1024U * 1024U;
inline constexpr std::size_t kLargeCallStatements = 1000;

// The C library keeps what a call freed for the next one, in one pool per thread that used it;
// after a large call (a menu rewrite, a body of megabytes) that is tens of megabytes kept for
// good. This returns the whole free pages of every pool. It takes a few milliseconds, so it is
// for after large calls only.
void returnFreedMemory();

}  // namespace pelmora::bridges
