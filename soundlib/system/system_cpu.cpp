/*
 * Looks for AVX2 once, on the first query, and combines the answer with a switch that can be
 * changed while running.
 */
#include "system/system_cpu.h"

#include <atomic>

namespace {

std::atomic<int> g_allow{1};

int detect() {
#if SND_HAVE_WIDE_KERNELS
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? 1 : 0;
#else
    return 0;
#endif
}

}  // namespace

int snd_cpu_wide(void) {
    static const int present = detect();
    return present && g_allow.load(std::memory_order_relaxed);
}

int snd_cpu_allow_wide(int allow) { return g_allow.exchange(allow ? 1 : 0); }
