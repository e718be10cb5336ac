/*
 * Keeps one process-wide thread count, where zero stands for the default.
 */
#include "core/phBuildThreads.h"

#include <algorithm>

namespace {

int g_buildThreads = 0;  // 0: the default

}  // namespace

int phGetBuildThreads() {
    if (g_buildThreads > 0) return g_buildThreads;
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency may report 0 for unknown, which becomes one thread; 16 cores give 4.
    return cores == 0 ? 1 : static_cast<int>(std::min(cores, 4u));
}

void phSetBuildThreads(int threads) { g_buildThreads = threads > 0 ? threads : 0; }
