/*
 * Wraps the C++ standard threads, mutexes and condition variables behind opaque handles, and reads
 * time from the steady clock. Handles are allocated with non-throwing new, so a failed creation
 * comes back as null, and the calls that use a handle ignore null. The semaphore is a count
 * guarded by a mutex, with a condition variable to sleep on. The load meter builds on the clock:
 * each reading ends one period and starts the next.
 */
#include "system/system_thread.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

struct SND_THREAD {
    std::thread thread;
};

struct SND_CRITICAL {
    std::recursive_mutex mutex;
};

struct SND_SEMAPHORE {
    std::mutex mutex;
    std::condition_variable cv;
    int count = 0;
};

SND_THREAD* snd_thread_create(const char* name, SND_THREAD_ENTRY entry, void* param, int priority, int stacksize) {
    return snd_thread_create_ex(name, entry, param, priority, 0, stacksize);
}

SND_THREAD* snd_thread_create_ex(const char* name, SND_THREAD_ENTRY entry, void* param, int /*priority*/,
                                 int /*reserved*/, int /*stacksize*/) {
    if (!entry) return nullptr;
    SND_THREAD* t = new (std::nothrow) SND_THREAD;
    if (!t) return nullptr;
    char label[16] = {0};
    if (name) {
        // Thread names are limited to 15 characters: keep the distinctive end
        // ("SoundLib Streamer thread" -> "Streamer thread").
        size_t len = std::strlen(name);
        // The last 15 characters are kept; label has 16 zeroed bytes, so it stays terminated even
        // when all 15 are copied.
        const char* start = len > 15 ? name + len - 15 : name;
        std::strncpy(label, start, 15);
    }
    try {
        // The lambda holds its own copy of label, because the caller's stack frame may be gone
        // before the new thread reads it.
        t->thread = std::thread([entry, param, label]() mutable {
            if (label[0]) pthread_setname_np(pthread_self(), label);
            entry(param);
        });
    } catch (...) {
        // std::thread throws when the system refuses a thread; the handle is freed and callers see
        // null, not an exception.
        delete t;
        return nullptr;
    }
    return t;
}

void snd_thread_terminate(SND_THREAD* thread) {
    if (!thread) return;
    if (thread->thread.joinable()) {
        // Joining itself would deadlock or throw, and deleting a handle whose thread is still
        // joinable would end the program, hence the detach.
        if (thread->thread.get_id() == std::this_thread::get_id())
            thread->thread.detach();  // a thread cannot wait for itself
        else
            thread->thread.join();
    }
    delete thread;
}

SND_THREAD_ID snd_thread_current(void) { return std::this_thread::get_id(); }

SND_THREAD_ID snd_thread_get_id(const SND_THREAD* thread) { return thread ? thread->thread.get_id() : SND_THREAD_ID(); }

SND_CRITICAL* snd_crit_create(void) { return new (std::nothrow) SND_CRITICAL; }

void snd_crit_delete(SND_CRITICAL* region) { delete region; }

void snd_crit_enter(SND_CRITICAL* region) {
    if (region) region->mutex.lock();
}

void snd_crit_leave(SND_CRITICAL* region) {
    if (region) region->mutex.unlock();
}

SND_SEMAPHORE* snd_sem_create(void) { return new (std::nothrow) SND_SEMAPHORE; }

void snd_sem_delete(SND_SEMAPHORE* sem) { delete sem; }

void snd_sem_wait(SND_SEMAPHORE* sem) {
    if (!sem) return;
    std::unique_lock<std::mutex> lock(sem->mutex);
    // The predicate is tested under the lock, so spurious wake-ups go back to sleep and a signal
    // sent before the wait is not lost.
    sem->cv.wait(lock, [sem] { return sem->count > 0; });
    sem->count--;
}

int snd_sem_wait_timeout(SND_SEMAPHORE* sem, int ms) {
    if (!sem) return 0;
    std::unique_lock<std::mutex> lock(sem->mutex);
    // A negative ms counts as 0, which takes the semaphore only if the count is already positive.
    if (!sem->cv.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms), [sem] { return sem->count > 0; })) return 0;
    sem->count--;
    return 1;
}

void snd_sem_signal(SND_SEMAPHORE* sem) {
    if (!sem) return;
    {
        // Raising the count under the mutex keeps a waiter from missing it between its test and
        // its sleep.
        std::lock_guard<std::mutex> lock(sem->mutex);
        sem->count++;
    }
    sem->cv.notify_one();
}

static uint64_t snd_clock_us64(void) {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

uint32_t snd_time_us(void) { return static_cast<uint32_t>(snd_clock_us64()); }

uint32_t snd_time_get(uint32_t* out) {
    uint32_t now = snd_time_us();
    if (out) *out = now;
    return now;
}

// Milliseconds from the full-width clock, so that they wrap only after 49 days
// rather than with the microsecond word.
uint32_t snd_time_ms(void) { return static_cast<uint32_t>(snd_clock_us64() / 1000); }

void snd_sleep(int ms) {
    if (ms <= 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

float snd_cpu_meter_at(SND_CPUMETER* meter, float smoothing_percent, uint32_t now) {
    float s = smoothing_percent / 100.0f;
    meter->end = now;
    meter->end_copy = now;
    // The clock wraps: a reading below the previous end counts as no time.
    uint32_t period = now >= meter->previous_end ? now - meter->previous_end : 0;
    // Old periods fade by s. At 50 percent and a steady 1000 us, the sum settles at 2000 and scale
    // at 1000; 250 us of work adds 25 each time, busy settles at 50, and the result is 25 percent.
    meter->period = meter->period * s + static_cast<float>(period);
    float scale = meter->period * (1.0f - s);
    meter->busy *= s;
    // With smoothing at 100 percent, or before any time has passed, scale is 0 and the division is
    // skipped.
    if (meter->end > meter->start && scale > 0.0f)
        meter->busy += static_cast<float>(meter->end - meter->start) * 100.0f / scale;
    meter->previous_end = now;
    return meter->busy * (1.0f - s);
}

float snd_cpu_meter(SND_CPUMETER* meter, float smoothing_percent) {
    return snd_cpu_meter_at(meter, smoothing_percent, snd_time_us());
}
