// Memory hooks that count what goes through them, for tests of the engine's
// allocation. They wrap the system allocator, so blocks made before they
// were installed can still be given back through them.
#ifndef TESTS_PHYSICS_CORE_COUNTING_HOOKS_H
#define TESTS_PHYSICS_CORE_COUNTING_HOOKS_H

#include "core/phMemory.h"

#include <cstdlib>

struct CountingHooks {
    static inline int mallocCalls = 0;
    static inline int freeCalls = 0;
    static inline long long bytesOut = 0;

    static void* Malloc(int size) {
        mallocCalls++;
        bytesOut += size;
        return std::malloc(static_cast<std::size_t>(size));
    }
    static void Free(void* ptr, int size) {
        freeCalls++;
        bytesOut -= size;
        std::free(ptr);
    }
    static void Reset() {
        mallocCalls = 0;
        freeCalls = 0;
        bytesOut = 0;
    }
};

// Installs the counting hooks for one scope and puts the defaults back.
class ScopedCountingHooks {
public:
    ScopedCountingHooks() {
        CountingHooks::Reset();
        phSetMemoryAllocators(CountingHooks::Malloc, CountingHooks::Free);
    }
    ~ScopedCountingHooks() { phSetMemoryAllocators(nullptr, nullptr); }
};

#endif
