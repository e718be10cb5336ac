// A small MOD writer for the music tests: patterns of 64 rows, cells given by
// note number (1-based in the period table), sample, effect and parameter.
#ifndef MUSIC_MOD_TEST_H
#define MUSIC_MOD_TEST_H

#include <cstring>
#include <string>
#include <vector>

#include "SndTestSupport.h"
#include "music/music.h"

namespace musictest {

struct ModSample {
    int length = 0;  // bytes (even)
    int finetune = 0;
    int volume = 64;
    int loop_start = 0, loop_length = 0;  // bytes
};

struct ModCell {
    int period = 0;  // raw Amiga period
    int sample = 0, effect = 0, parameter = 0;
};

struct ModWriter {
    std::string signature = "M.K.";
    int channels = 4;
    std::vector<ModSample> samples = std::vector<ModSample>(31);
    std::vector<int> orders = {0};
    int order_count = -1;                        // -1: the size of `orders`
    std::vector<std::vector<ModCell>> patterns;  // 64 x channels cells each

    ModCell& cell(int pattern, int row, int channel) {
        while (static_cast<int>(patterns.size()) <= pattern) patterns.emplace_back(static_cast<size_t>(64) * channels);
        return patterns[pattern][static_cast<size_t>(row) * channels + channel];
    }

    sndtest::Bytes Build() const {
        sndtest::Bytes b(1084, 0);
        std::memcpy(b.data(), "zibro test song", 15);
        for (int i = 0; i < 31; i++) {
            unsigned char* h = b.data() + 20 + 30 * i;
            const ModSample& s = samples[i];
            h[22] = static_cast<unsigned char>((s.length / 2) >> 8);
            h[23] = static_cast<unsigned char>((s.length / 2) & 255);
            h[24] = static_cast<unsigned char>(s.finetune);
            h[25] = static_cast<unsigned char>(s.volume);
            h[26] = static_cast<unsigned char>((s.loop_start / 2) >> 8);
            h[27] = static_cast<unsigned char>((s.loop_start / 2) & 255);
            h[28] = static_cast<unsigned char>((s.loop_length / 2) >> 8);
            h[29] = static_cast<unsigned char>((s.loop_length / 2) & 255);
        }
        b[950] = static_cast<unsigned char>(order_count >= 0 ? order_count : static_cast<int>(orders.size()));
        for (size_t i = 0; i < orders.size() && i < 128; i++) b[952 + i] = static_cast<unsigned char>(orders[i]);
        std::memcpy(b.data() + 1080, signature.data(), 4);
        int highest = 0;
        for (int o : orders) highest = o > highest ? o : highest;
        for (int p = 0; p <= highest; p++) {
            for (int k = 0; k < 64 * channels; k++) {
                ModCell c;
                if (p < static_cast<int>(patterns.size())) c = patterns[p][k];
                b.u8(static_cast<unsigned>((c.sample & 0xF0) | ((c.period >> 8) & 15)));
                b.u8(static_cast<unsigned>(c.period & 255));
                b.u8(static_cast<unsigned>(((c.sample & 15) << 4) | (c.effect & 15)));
                b.u8(static_cast<unsigned>(c.parameter));
            }
        }
        for (const ModSample& s : samples)
            for (int k = 0; k < s.length; k++) b.u8(static_cast<unsigned>((k * 37) & 255));
        return b;
    }
};

inline MUSIC_MODULE* LoadImage(const sndtest::Bytes& b) {
    return MUSIC_LoadSongEx(reinterpret_cast<const char*>(b.data()), 0, static_cast<int>(b.size()), SND_LOADMEMORY,
                            nullptr, 0);
}

// Runs the song's tick routine once (what the mixer does each tick).
inline void Tick(MUSIC_MODULE* m, int n = 1) {
    for (int i = 0; i < n; i++)
        if (m->playing && m->tick_routine) m->tick_routine(m);
}

// The frequency the library channel of a module channel plays at (0 when none).
inline int ChannelHz(MUSIC_MODULE* m, int c) {
    const int ch = MUSIC_GetRealChannel(m, c);
    return ch < 0 ? 0 : SND_GetFrequency(ch);
}

// Tests over the library at 44100 Hz with the output that mixes a block per
// SND_Update on the calling thread.
class ManualOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SND_SetOutput(SND_OUTPUT_MANUAL));
        ASSERT_TRUE(SND_Init(44100, 32, 0)) << SND_GetError();
    }
    void TearDown() override {
        SND_Close();
        SND_SetOutput(SND_OUTPUT_NOSOUND);
    }
};

// The same, with the song a test plays: started from a built image and freed
// when the next one starts or the test ends.
class SongTest : public ManualOutputTest {
protected:
    void TearDown() override {
        if (song) MUSIC_FreeSong(song);
        song = nullptr;
        ManualOutputTest::TearDown();
    }
    MUSIC_MODULE* PlayImage(const sndtest::Bytes& image) {
        if (song) MUSIC_FreeSong(song);
        song = LoadImage(image);
        EXPECT_NE(nullptr, song) << SND_GetError();
        if (song) {
            EXPECT_TRUE(MUSIC_PlaySong(song));
        }
        return song;
    }
    MUSIC_MODULE* song = nullptr;
};

}  // namespace musictest

#endif
