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

// Blocks of megabytes are mapped on their own, and so go back to the system when freed, and no
// pool keeps a free end of more than a few megabytes. By default the C library raises the first
// bound to the largest block freed so far (up to 32 MiB) and the second to twice that: after the
// first body of megabytes, each later one is carved from a thread's pool and left at its free
// end, which returnFreedMemory does not reach. Called once, before any other thread starts.
void returnLargeBlocksWhenFreed();

}  // namespace pelmora::bridges
