// Threads, critical regions, semaphores, the clock and sleeping: the only
// place where the sound library touches the platform's thread services.
//
// Threads are joined, never killed: the owner of a thread sets that thread's
// quit flag (and signals it when it waits), then calls snd_thread_terminate,
// which waits for the thread's entry to return. Critical regions are recursive
// mutexes (a thread may enter a region it already holds). Semaphores are real
// counting semaphores, so a waiting thread sleeps instead of polling.
#ifndef SND_SYSTEM_THREAD_H
#define SND_SYSTEM_THREAD_H

#include <cstdint>
#include <thread>

typedef int (*SND_THREAD_ENTRY)(void* param);
typedef std::thread::id SND_THREAD_ID;

struct SND_THREAD;     // one started thread, until snd_thread_terminate
struct SND_CRITICAL;   // a recursive lock
struct SND_SEMAPHORE;  // a counting semaphore

// Starts `entry(param)` on a new thread named `name` (priority and stack size
// are accepted for callers' sake: stacks are never below the system default).
// Returns null when the thread cannot be started.
SND_THREAD* snd_thread_create(const char* name, SND_THREAD_ENTRY entry, void* param, int priority, int stacksize);
SND_THREAD* snd_thread_create_ex(const char* name, SND_THREAD_ENTRY entry, void* param, int priority, int reserved,
                                 int stacksize);
// Waits until the thread's entry has returned (its owner has asked it to quit
// first), then frees the handle. Null is ignored. Must not be called from the
// thread itself.
void snd_thread_terminate(SND_THREAD* thread);
SND_THREAD_ID snd_thread_current(void);
SND_THREAD_ID snd_thread_get_id(const SND_THREAD* thread);

SND_CRITICAL* snd_crit_create(void);
void snd_crit_delete(SND_CRITICAL* region);
void snd_crit_enter(SND_CRITICAL* region);
void snd_crit_leave(SND_CRITICAL* region);

SND_SEMAPHORE* snd_sem_create(void);
void snd_sem_delete(SND_SEMAPHORE* sem);
void snd_sem_wait(SND_SEMAPHORE* sem);
// Waits up to `ms` milliseconds; 1 when the semaphore was taken, 0 on time-out.
int snd_sem_wait_timeout(SND_SEMAPHORE* sem, int ms);
void snd_sem_signal(SND_SEMAPHORE* sem);

// A monotonic clock in microseconds, 32 bits wide: it wraps every 71.6
// minutes, so callers take differences modulo 2^32.
uint32_t snd_time_us(void);
uint32_t snd_time_get(uint32_t* out);
uint32_t snd_time_ms(void);
void snd_sleep(int ms);

// Smoothed busy share of a piece of work: the caller stores the start time
// with snd_time_get before the work and calls snd_cpu_meter after it.
struct SND_CPUMETER {
    uint32_t start;
    uint32_t end;
    uint32_t previous_end;
    uint32_t end_copy;
    float busy;
    float period;
};
float snd_cpu_meter(SND_CPUMETER* meter, float smoothing_percent);
// The same with the clock reading given (tests drive it with a fake clock).
float snd_cpu_meter_at(SND_CPUMETER* meter, float smoothing_percent, uint32_t now);

#endif
