#include "core/phProcessor.h"

#include <atomic>

namespace {

std::atomic<int> g_wideAllowed{1};

}  // namespace

int phHasSse2() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("sse2") ? 1 : 0;
#else
    return 0;
#endif
}

int phHasWideBytes() {
#if defined(__x86_64__)
    // The probe also asks the system: the features read as absent when it
    // does not save the 512-bit registers.
    static const bool wide = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2");
    return wide && g_wideAllowed.load(std::memory_order_relaxed) ? 1 : 0;
#else
    return 0;
#endif
}

void phAllowWideBytes(int allow) { g_wideAllowed.store(allow ? 1 : 0, std::memory_order_relaxed); }
