/*
 * Asks Linux to populate the whole pages inside a span for writing, and does nothing where
 * MADV_POPULATE_WRITE is not defined.
 */
#include "core/phPrefault.h"

#include <cstdint>
#if defined(__linux__)
#include <sys/mman.h>
#endif

void phPrefaultForWriting(void* begin, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    constexpr std::uintptr_t kPage = 4096;
    if (bytes < 8 * kPage) return;
    // The start rounds up and the end down: 4097 to 41000 becomes 8192 to 40960.
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(begin) + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(begin) + bytes) & ~(kPage - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)begin;
    (void)bytes;
#endif
}
