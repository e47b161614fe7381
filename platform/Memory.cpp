#include "platform/Memory.h"

#include <malloc.h>

namespace platform {

void ReturnFreedMemory() noexcept
{
    // glibc also releases the free pages inside its arenas, not only the top.
    malloc_trim(0);
}

} // namespace platform
