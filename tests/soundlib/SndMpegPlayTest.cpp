// MPEG audio through the library's front doors: a ".mp3" or ".mp2" file
// loaded as a sample or played as a stream gives the decoder's samples, and
// broken files load what they can.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MpegFixtures.h"
#include "SndTestSupport.h"
#include "core/snd_sample.h"
#include "snd.h"
#include "support/TempDir.h"

namespace {

using sndtest::Capture;
using sndtest::CaptureCallback;

class MpegPlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SND_SetOutput(SND_OUTPUT_MANUAL));
        ASSERT_TRUE(SND_Init(44100, 16, 0)) << SND_GetError();
    }
    void TearDown() override {
        SND_Close();
        SND_SetOutput(SND_OUTPUT_NOSOUND);
    }
    std::string Encode(const std::vector<std::string>& encoder, int rate, int channels, double seconds,
                       const std::string& name) {
        const std::string wav = dir_ / (name + ".wav");
        const std::string out = dir_ / name;
        mpegtest::WriteWav(wav, mpegtest::Signal(static_cast<int>(seconds * rate), channels, rate, rate / 4), channels,
                           rate);
        std::vector<std::string> args = encoder;
        args.push_back(wav);
        args.push_back(out);
        return mpegtest::Run(args) ? out : std::string();
    }
    // The sample's 16-bit data.
    static std::vector<int16_t> Data(SND_SAMPLE* s) {
        void *p1, *p2;
        unsigned int l1, l2;
        std::vector<int16_t> v;
        if (SND_Sample_Lock(s, 0, 1 << 30, &p1, &p2, &l1, &l2)) {
            v.assign(static_cast<int16_t*>(p1), static_cast<int16_t*>(p1) + l1 / 2);
            SND_Sample_Unlock(s, p1, p2, l1, l2);
        }
        return v;
    }
    static std::vector<int16_t> OursS16(const std::vector<unsigned char>& file) {
        const mpegtest::Pcm p = mpegtest::Ours(file, true);
        std::vector<int16_t> v;
        for (float f : p.samples) v.push_back(static_cast<int16_t>(f * 32767.0f + (f < 0 ? -0.5f : 0.5f)));
        return v;
    }
    TempDir dir_{"snd-mpeg-play"};
};

TEST_F(MpegPlayTest, SamplesLoadEveryFrameTheDecoderMakes) {
    struct Case {
        const char* what;
        std::vector<std::string> encoder;
        int rate, channels;
        const char* name;
    } cases[] = {
        {"Layer III joint stereo", {"lame", "--quiet", "-t", "-b", "128", "-m", "j"}, 44100, 2, "a.mp3"},
        {"Layer III MPEG-2 mono", {"lame", "--quiet", "-t", "-b", "32", "-m", "m"}, 22050, 1, "b.mp3"},
        {"Layer II stereo", {"twolame", "--quiet", "-b", "192", "-m", "s"}, 48000, 2, "c.mp2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Encode(c.encoder, c.rate, c.channels, 0.5, c.name);
        ASSERT_FALSE(path.empty());
        const std::vector<int16_t> want = OursS16(mpegtest::ReadFile(path));
        SND_SAMPLE* s = SND_Sample_Load(SND_UNMANAGED, path.c_str(), SND_NORMAL, 0, 0);
        ASSERT_NE(s, nullptr) << SND_GetError();
        EXPECT_EQ((s->mode & SND_STEREO) != 0, c.channels == 2);
        const std::vector<int16_t> got = Data(s);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want);
        SND_Sample_Free(s);
    }
}

TEST_F(MpegPlayTest, AStreamPlaysTheDecodedFile) {
    const std::string path = Encode({"lame", "--quiet", "-t", "-b", "128", "-m", "j"}, 44100, 2, 0.6, "s.mp3");
    ASSERT_FALSE(path.empty());
    const std::vector<int16_t> want = OursS16(mpegtest::ReadFile(path));
    Capture capture;
    SND_DSPUNIT* unit = SND_DSP_Create(CaptureCallback, 990, &capture);
    SND_DSP_SetActive(unit, 1);
    SND_STREAM* s = SND_Stream_Open(path.c_str(), SND_NORMAL, 0, 0);
    ASSERT_NE(s, nullptr) << SND_GetError();
    ASSERT_GE(SND_Stream_Play(-1, s), 0);
    for (int i = 0; i < 30; i++) SND_Update();
    // Unpanned stereo at full volume: each value is v x 255 >> 8.
    const size_t frames = want.size() / 2;
    ASSERT_GE(capture.values.size() / 2, frames);
    size_t checked = 0;
    for (size_t f = 0; f < frames; f++)
        for (int c = 0; c < 2; c++) {
            const int32_t expect = (static_cast<int32_t>(want[f * 2 + c]) * 255) >> 8;
            ASSERT_EQ(capture.values[f * 2 + c], expect) << "frame " << f;
            checked++;
        }
    EXPECT_GT(checked, 40000u);
    SND_Stream_Close(s);
    SND_DSP_Free(unit);
}

TEST_F(MpegPlayTest, BrokenFilesLoadWhatTheyCan) {
    const std::string path = Encode({"lame", "--quiet", "-t", "-b", "128", "-m", "j"}, 44100, 2, 0.5, "good.mp3");
    ASSERT_FALSE(path.empty());
    const std::vector<unsigned char> good = mpegtest::ReadFile(path);
    const int frames = mpegtest::Ours(good).frames;
    ASSERT_GT(frames, 10);
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        int min_frames, max_frames;
    } cases[] = {
        {"cut inside the last frame", std::vector<unsigned char>(good.begin(), good.end() - 200), frames - 1,
         frames - 1},
        {"junk between frames", {}, frames, frames},
    };
    // Junk after the third frame (417 or 418 bytes each).
    std::vector<unsigned char> junk = good;
    size_t third = 0;
    for (int i = 0; i < 3; i++) third += (junk[third + 2] & 2) ? 418 : 417;
    junk.insert(junk.begin() + static_cast<long>(third), 300, 0x5A);
    cases[1].bytes = junk;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string p = dir_ / "broken.mp3";
        sndtest::WriteBytes(p, c.bytes);
        SND_SAMPLE* s = SND_Sample_Load(SND_UNMANAGED, p.c_str(), SND_NORMAL, 0, 0);
        ASSERT_NE(s, nullptr) << SND_GetError();
        const int got = static_cast<int>(s->length / 1152);
        EXPECT_GE(got, c.min_frames);
        EXPECT_LE(got, c.max_frames);
        SND_Sample_Free(s);
    }
}

}  // namespace
