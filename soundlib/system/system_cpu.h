// What the processor offers beyond the baseline the library is built for.
// The mixer and the MPEG decoder each have a second version of their inner
// loops built for 256-bit vectors (AVX2); both versions give the same
// results bit for bit, so the choice only changes the speed.
#ifndef SND_SYSTEM_CPU_H
#define SND_SYSTEM_CPU_H

#if defined(__x86_64__) || defined(__i386__)
#define SND_HAVE_WIDE_KERNELS 1
// Marks a function built for the 256-bit vector unit; call it only when
// snd_cpu_wide() says so.
#define SND_WIDE_TARGET __attribute__((target("avx2")))
#else
#define SND_HAVE_WIDE_KERNELS 0
#define SND_WIDE_TARGET
#endif

// 1 when the 256-bit kernels may run: the processor and the system support
// them and nothing has turned them off.
int snd_cpu_wide(void);
// Allows (1) or forbids (0) the 256-bit kernels, so that both versions can be
// run on one machine; they are allowed by default. Returns the previous
// setting.
int snd_cpu_allow_wide(int allow);

#endif
