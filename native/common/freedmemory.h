#pragma once

#include "common/backgrounddisposal.h"

namespace tessary {

// Hands memory that the C library keeps after large frees back to the
// system. Freed heap otherwise stays resident for reuse, so a program that
// just let go of hundreds of megabytes would still look that large.
void returnFreedMemoryToSystem();

// As disposeInBackground, for the rare frees of whole tables (an undone
// move's moved copy): afterwards the freed memory goes back to the system.
template <typename T> void disposeInBackgroundAndReturnMemory(T &&value)
{
    auto holder = std::make_shared<std::decay_t<T>>(std::forward<T>(value));
    QThreadPool::globalInstance()->start(
        [holder]() mutable {
            holder.reset();
            returnFreedMemoryToSystem();
        },
        0);
}

} // namespace tessary
