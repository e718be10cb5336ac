// Feeds arbitrary bytes to the song loaders as a memory image, then plays what
// loaded for a few hundred ticks: every loader and player must refuse or run
// the data without reading or writing out of bounds.
#include <cstddef>
#include <cstdint>

#include "fuzz/SndFuzzLibrary.h"
#include "snd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SndFuzzLibrary library(SND_OUTPUT_MANUAL, 32);
    if (size < 1 || size > (1 << 20)) return 0;
    FuzzLoadAndPlaySong(data, size, 4);
    return 0;
}
