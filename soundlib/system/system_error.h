// The library's error word: the last error code. It is one word shared by
// every thread; only calls made on the thread that started the library clear
// it.
#ifndef SND_SYSTEM_ERROR_H
#define SND_SYSTEM_ERROR_H

#include <atomic>

#include "snd.h"
#include "system/system_thread.h"

extern std::atomic<int> SND_ERROR;
extern std::atomic<SND_THREAD_ID> snd_owner_thread;

inline void snd_error_set(int code) { SND_ERROR.store(code); }
// The start of every interface call: clears the error on the owner thread.
inline void snd_error_clear_on_owner() {
    if (snd_thread_current() == snd_owner_thread.load()) SND_ERROR.store(0);
}

#endif
