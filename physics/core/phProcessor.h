// The processor probes that choose the vector solver and the course build's
// vector paths.
#ifndef PH_CORE_PROCESSOR_H
#define PH_CORE_PROCESSOR_H

// 1 when the processor has SSE2 (always on x86-64).
int phHasSse2();

// The widest vector path the course build may take, in bytes: 64 where the
// processor has AVX-512 with byte permutes and byte compress (VBMI and
// VBMI2), 32 where it has AVX2, else 16 (the plain paths), and no wider
// than the cap below. The probe also asks the system: a width reads as
// absent when the system does not keep its registers. Every path gives the
// build the same result, bit for bit.
int phBuildVectorBytes();
// Caps the build's paths at `bytes` (64, 32 or 16; tests compare the paths,
// benchmarks time the ones other processors take); 64 lets every processor
// take its widest again. Not to be changed while a build runs.
void phLimitBuildVectorBytes(int bytes);

#endif
