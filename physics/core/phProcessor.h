// The processor probe that chooses the vector solver.
#ifndef PH_CORE_PROCESSOR_H
#define PH_CORE_PROCESSOR_H

// 1 when the processor has SSE2 (always on x86-64).
int phHasSse2();

#endif
