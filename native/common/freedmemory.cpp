#include "common/freedmemory.h"

#include <QtGlobal>

#if defined(Q_OS_LINUX) && defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tessary {

void returnFreedMemoryToSystem()
{
#if defined(Q_OS_LINUX) && defined(__GLIBC__)
    malloc_trim(0);
#endif
    // Elsewhere the system heap returns large free regions by itself.
}

} // namespace tessary
