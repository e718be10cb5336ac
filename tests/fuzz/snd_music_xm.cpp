// Feeds arbitrary bytes to the XM loader as a memory image (anything that is
// not already an XM gets the XM signature and marker in front, so every input
// reaches the XM loader), then plays what loaded for a few seconds: the
// loader and player must refuse or run the data without reading or writing
// out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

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
    // About eight seconds of ticks at the default tempo.
    FuzzLoadAndPlaySong(image.data(), image.size(), 8);
    return 0;
}
