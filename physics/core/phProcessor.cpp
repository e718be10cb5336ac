/*
 * Reports the processor's vector support, and gives the build the smaller of the detected width
 * and a process-wide cap.
 */
#include "core/phProcessor.h"

#include <algorithm>
#include <atomic>

namespace {

std::atomic<int> g_buildBytesCap{64};

}  // namespace

int phHasSse2() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("sse2") ? 1 : 0;
#else
    return 0;
#endif
}

int phBuildVectorBytes() {
#if defined(__x86_64__)
    // __builtin_cpu_supports reads the features as absent when the system
    // does not save the registers they use.
    static const int widest = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                      __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2")
                                  ? 64
                              : __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") ? 32
                                                                                                   : 16;
    // The probe runs once, but the cap is read on each call, so a later change still counts: 32
    // detected with a cap of 16 gives 16.
    return std::min(widest, g_buildBytesCap.load(std::memory_order_relaxed));
#else
    return 16;
#endif
}

void phLimitBuildVectorBytes(int bytes) { g_buildBytesCap.store(bytes, std::memory_order_relaxed); }
