/*
 * Holds the error word and the owner thread's id.
 */
#include "system/system_error.h"

std::atomic<int> SND_ERROR{0};
std::atomic<SND_THREAD_ID> snd_owner_thread{SND_THREAD_ID()};

int SND_GetError(void) { return SND_ERROR.load(); }
