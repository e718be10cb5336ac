// The processor probes that choose the vector solver and the course build's
// wide paths.
#ifndef PH_CORE_PROCESSOR_H
#define PH_CORE_PROCESSOR_H

// 1 when the processor has SSE2 (always on x86-64).
int phHasSse2();

// 1 when the course build may take its 64-byte paths: the processor has
// AVX-512 with byte permutes and byte compress (VBMI and VBMI2), the system
// keeps its registers, and they are not turned off below. The wide paths
// give the build the same result as the narrow ones, bit for bit.
int phHasWideBytes();
// 0 keeps the build on its narrow paths (tests compare the two); 1 lets it
// take the wide ones again where the processor has them. Not to be changed
// while a build runs.
void phAllowWideBytes(int allow);

#endif
