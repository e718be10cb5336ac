// Effects are read into sample memory that is not cleared first: every byte
// of a loaded sample's block must come from the file or be cleared, whatever
// the memory held before.
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "SndTestSupport.h"
#include "core/snd_sample.h"

namespace {

using sndtest::Bytes;
using sndtest::Chunk;
using sndtest::FmtBody;
using sndtest::Riff;

// A memory source that hands out blocks full of one byte value and keeps
// their sizes.
struct DirtyMemory {
    // Each pass sets this before loading, so memory the library never writes can be recognised by
    // its value.
    static inline unsigned char fill = 0;
    // Maps each live allocation to the size asked for, which tells Realloc how much to copy and
    // BlockBytes where a block ends.
    static inline std::map<void*, unsigned int> sizes;
    static void* Alloc(unsigned int size) {
        // malloc(0) may return null, so a zero size asks for one byte and still gets a distinct
        // key in the map.
        void* p = std::malloc(size ? size : 1);
        std::memset(p, fill, size);
        sizes[p] = size;
        return p;
    }
    static void* Realloc(void* block, unsigned int size) {
        void* p = Alloc(size);
        if (block) {
            // The old size must be read before Free erases it; the tail of a grown block keeps the
            // fill value.
            std::memcpy(p, block, std::min(size, sizes[block]));
            Free(block);
        }
        return p;
    }
    static void Free(void* block) {
        sizes.erase(block);
        std::free(block);
    }
};

// The bytes of the sample's whole block (the allocation behind its data).
std::vector<unsigned char> BlockBytes(const SND_SAMPLE* s) {
    // The block pointer lies 16 bytes into the allocation, behind the pool's header, while the map
    // is keyed by the allocation's start.
    unsigned char* header = s->block - 16;
    auto it = DirtyMemory::sizes.find(header);
    EXPECT_NE(it, DirtyMemory::sizes.end());
    if (it == DirtyMemory::sizes.end()) return {};
    return std::vector<unsigned char>(s->block, s->block + it->second - 16);
}

}  // namespace

TEST(SndLoad, EveryByteOfALoadedEffectComesFromTheFileOrIsCleared) {
    std::vector<int16_t> ramp = sndtest::Ramp16(999, 37, -15000);
    std::vector<int16_t> expected;
    const Bytes ima = sndtest::ImaEncode(sndtest::Ramp16(128, 150, -9000), 2, 64, &expected);
    // At two bytes per stereo frame, 777 bytes are 388 frames and one odd byte.
    std::vector<unsigned char> bytes8(777);
    for (size_t i = 0; i < bytes8.size(); i++) bytes8[i] = static_cast<unsigned char>(i * 7);
    const struct {
        const char* what;
        Bytes file;
        unsigned int mode;
    } files[] = {
        {"16-bit mono", sndtest::PcmWav(1, 44100, 16, sndtest::Pcm16(ramp)), SND_NORMAL},
        {"16-bit mono, loop off", sndtest::PcmWav(1, 44100, 16, sndtest::Pcm16(ramp)), SND_NORMAL | SND_LOOP_OFF},
        {"8-bit stereo", sndtest::PcmWav(2, 22050, 8, bytes8), SND_NORMAL},
        {"IMA ADPCM stereo", Riff({Chunk("fmt ", FmtBody(0x11, 2, 22050, 4, 72, 64)), Chunk("data", ima)}), SND_NORMAL},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.what);
        std::vector<unsigned char> seen[2];
        for (int pass = 0; pass < 2; pass++) {
            // The two fills are bitwise complements (10100101 and 01011010), so a byte left over
            // from the old memory differs between the passes in every bit.
            DirtyMemory::fill = pass ? 0x5A : 0xA5;
            ASSERT_EQ(1, SND_SetMemorySystem(nullptr, 0, DirtyMemory::Alloc, DirtyMemory::Realloc, DirtyMemory::Free));
            ASSERT_TRUE(SND_SetOutput(SND_OUTPUT_NOSOUND));
            ASSERT_TRUE(SND_Init(44100, 8, 0));
            SND_SAMPLE* s = SND_Sample_Load(SND_UNMANAGED, reinterpret_cast<const char*>(f.file.data()),
                                            f.mode | SND_LOADMEMORY, 0, static_cast<int>(f.file.size()));
            ASSERT_NE(nullptr, s) << SND_GetError();
            // The copy has to be taken before SND_Sample_Free hands the block back.
            seen[pass] = BlockBytes(s);
            SND_Sample_Free(s);
            SND_Close();
            ASSERT_EQ(1, SND_SetMemorySystem(nullptr, 0, nullptr, nullptr, nullptr));
        }
        // Two empty vectors would compare equal and let the test pass without looking at anything.
        ASSERT_FALSE(seen[0].empty());
        EXPECT_EQ(seen[0], seen[1]) << "bytes of the old memory are left in the sample";
    }
}
