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

}  // namespace pelmora::bridges
