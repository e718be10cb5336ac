// Feeds arbitrary bytes to the XM loader as a memory image (anything that is
// not already an XM gets the XM signature and marker in front, so every input
// reaches the XM loader), then plays what loaded for a few seconds: the
// loader and player must refuse or run the data without reading or writing
// out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "music.h"
#include "fuzz/SndFuzzLibrary.h"
#include "snd.h"

namespace {

constexpr char kSignature[] = "Extended Module: ";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SndFuzzLibrary library(SND_OUTPUT_MANUAL, 32);
    if (size < 1 || size > (1 << 20)) return 0;
    std::vector<unsigned char> image;
    if (size < 17 || std::memcmp(data, kSignature, 17) != 0) {
        image.assign(kSignature, kSignature + 17);
        image.resize(37, ' ');
        image.push_back(0x1A);
    }
    image.insert(image.end(), data, data + size);
    MUSIC_MODULE* m = MUSIC_LoadSongEx(reinterpret_cast<const char*>(image.data()), 0, static_cast<int>(image.size()),
                                       SND_LOADMEMORY, nullptr, 0);
    if (!m) return 0;
    MUSIC_SetLooping(m, 0);
    if (MUSIC_PlaySong(m)) {
        // About eight seconds of ticks at the default tempo.
        for (int i = 0; i < 400 && m->playing && m->tick_routine; i++) m->tick_routine(m);
        // The mixer's own path over a few blocks.
        MUSIC_PlaySong(m);
        for (int i = 0; i < 8; i++) SND_Update();
    }
    MUSIC_FreeSong(m);
    return 0;
}
