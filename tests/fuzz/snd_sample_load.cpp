// Feeds arbitrary bytes to the sample loader as a memory image: every reader
// (sample bank, AIFF, WAV with PCM and IMA ADPCM, and the raw path) must
// refuse or load it without reading or writing out of bounds. The first byte
// picks the load mode so that force-mono, 8-bit and raw loads are covered.
#include <cstddef>
#include <cstdint>

#include "codec/format_it.h"
#include "fuzz/SndFuzzLibrary.h"
#include "snd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SndFuzzLibrary library(SND_OUTPUT_NOSOUND, 0);
    if (size < 2) return 0;
    static const unsigned int modes[] = {
        SND_NORMAL,  // the game's effects
        SND_NORMAL | SND_FORCEMONO,
        SND_8BITS | SND_LOOP_OFF,
        SND_LOADRAW | SND_16BITS | SND_STEREO | SND_FORCEMONO,
        SND_LOADRAW | SND_8BITS | SND_UNSIGNED | SND_DELTA,
        0,
    };
    const unsigned int mode = modes[data[0] % (sizeof(modes) / sizeof(modes[0]))];
    const char* image = reinterpret_cast<const char*>(data + 1);
    const int length = static_cast<int>(size - 1 > 1 << 20 ? 1 << 20 : size - 1);
    SND_SAMPLE* s = SND_Sample_Load(SND_UNMANAGED, image, mode | SND_LOADMEMORY, 0, length);
    if (s) SND_Sample_Free(s);
    // The IT decompressors on their own, bounded by the input.
    static int8_t out8[4096];
    static int16_t out16[4096];
    if (data[0] & 0x80)
        snd_it_decompress16(data + 1, size - 1, out16, 4096, data[0] & 1);
    else
        snd_it_decompress8(data + 1, size - 1, out8, 4096, data[0] & 1);
    return 0;
}
