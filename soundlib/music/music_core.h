// The music core's own parts that its files share (music.cpp,
// music_timing.cpp, music_voice.cpp): the lock and the song list, the start
// of the public calls, callback records, the timing ring, the voices'
// channels.
#ifndef SND_MUSIC_CORE_H
#define SND_MUSIC_CORE_H

#include "music/music.h"
#include "system/system_thread.h"

namespace music_core {

struct MusicLock {
    MusicLock() : lock(the_lock()) { snd_crit_enter(lock); }
    ~MusicLock() { snd_crit_leave(lock); }
    // Made once, by whichever thread comes first.
    static SND_CRITICAL* the_lock() {
        static SND_CRITICAL* const made = snd_crit_create();
        return made;
    }
    SND_CRITICAL* const lock;
    MusicLock(const MusicLock&) = delete;
    MusicLock& operator=(const MusicLock&) = delete;
};

// The song list in the global record (set up on first use).
SND_LINK* song_list();
inline MUSIC_MODULE* song_of(SND_LINK* l) { return static_cast<MUSIC_MODULE*>(l->data); }

// Public calls: the library error cleared on the owner thread; error 14 for a
// null or unready song.
bool begin(MUSIC_MODULE* mod);

// A field that the mixer also writes, read under the music lock.
template <typename T, typename Read>
T read_locked(MUSIC_MODULE* mod, T fail, Read read) {
    if (!begin(mod)) return fail;
    MusicLock lock;
    return read();
}

// Song times in ms from whole frame counts (music_timing.cpp).
float ms_of_frames(long long frames);
// A callback's record: freed, emptied, made (or retuned) in its slot.
void free_callback(MUSIC_CALLBACK*& cb);
void reset_callback(MUSIC_CALLBACK* cb);
MUSIC_CALLBACK* make_callback(MUSIC_CALLBACK*& slot, MUSIC_CALLBACKFN routine, int step);
// Sizes the ring for the library's current buffer; the entry of the block
// being heard.
void size_timing_ring(MUSIC_MODULE* mod);
MUSIC_TIMEINFO heard_position(MUSIC_MODULE* mod);

// The library channel of a voice index (null outside the table), and
// stopping a voice's sound (music_voice.cpp).
SND_CHANNEL* library_channel(int index);
void stop_voice_channel(MUSIC_VCHANNEL* v);

}  // namespace music_core

#endif
