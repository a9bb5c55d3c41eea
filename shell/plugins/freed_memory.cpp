// Handing freed memory back: glibc's malloc_trim; other C libraries give it back themselves or
// offer nothing portable.
#include "shell/plugins/freed_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pelmora::bridges {

void returnFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void returnLargeBlocksWhenFreed() {
#if defined(__GLIBC__)
  // Above a body's pieces (up to 1 MiB), which are reused rather than mapped afresh each time.
  constexpr int kOwnMappingBytes = 4 * 1024 * 1024;
  mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
  mallopt(M_TRIM_THRESHOLD, kOwnMappingBytes);
#endif
}

}  // namespace pelmora::bridges
