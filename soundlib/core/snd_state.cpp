// The library's global record, its 3D listeners and the music's hook
// table: defined at the bottom of the library that every folder above reads
// them from; snd.cpp fills them as the library starts.
#include "core/snd_state.h"

#include "core/snd_music_hooks.h"

static SND_STATE s_record;
SND_STATE* snd_state = &s_record;
SND_LISTENER_STATE snd_listener;
const SND_MUSIC_HOOKS* snd_music_hooks = nullptr;
