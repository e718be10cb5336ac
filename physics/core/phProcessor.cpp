#include "core/phProcessor.h"

int phHasSse2() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("sse2") ? 1 : 0;
#else
    return 0;
#endif
}
