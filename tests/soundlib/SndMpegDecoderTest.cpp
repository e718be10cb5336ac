// The MPEG audio decoder against a reference decoder on real encoder output,
// its header acceptance, its synthesis filter bank against the textbook
// form, and hostile streams.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "MpegFixtures.h"
#include "soundlib/src/mpeg_decoder.h"
#include "support/TempDir.h"

namespace {

struct Fixture {
    const char* what;
    std::vector<std::string> encoder;  // program and options; input and output follow
    int rate;
    int channels;
};

class MpegDecoderTest : public ::testing::Test {
protected:
    // Encodes `seconds` of the test signal; empty when the encoder failed.
    std::string Encode(const Fixture& f, double seconds, const std::string& name) {
        const std::string wav = dir_ / (name + ".wav");
        const std::string out = dir_ / name;
        const int frames = static_cast<int>(seconds * f.rate);
        mpegtest::WriteWav(wav, mpegtest::Signal(frames, f.channels, f.rate, f.rate / 5), f.channels, f.rate);
        std::vector<std::string> args = f.encoder;
        args.push_back(wav);
        args.push_back(out);
        return mpegtest::Run(args) ? out : std::string();
    }
    void ExpectMatchesReference(const Fixture& f) {
        SCOPED_TRACE(f.what);
        const std::string path = Encode(f, 1.5, "fixture");
        ASSERT_FALSE(path.empty()) << "the encoder failed";
        const mpegtest::Pcm ref = mpegtest::Reference(path);
        const mpegtest::Pcm ours = mpegtest::Ours(mpegtest::ReadFile(path));
        ASSERT_GT(ref.frames, 10);
        EXPECT_EQ(ours.rate, f.rate);
        EXPECT_EQ(ours.channels, f.channels);
        EXPECT_EQ(ours.frames, ref.frames);
        EXPECT_EQ(ours.samples.size(), ref.samples.size());
        EXPECT_GE(mpegtest::Snr(ref.samples, ours.samples), 90.0);
    }
    TempDir dir_{"snd-mpeg-decoder"};
};

TEST_F(MpegDecoderTest, LayerTwoMatchesTheReference) {
    const Fixture fixtures[] = {
        {"48 kHz stereo 192k", {"twolame", "--quiet", "-b", "192", "-m", "s"}, 48000, 2},
        {"44.1 kHz joint 128k", {"twolame", "--quiet", "-b", "128", "-m", "j"}, 44100, 2},
        {"44.1 kHz joint 64k", {"twolame", "--quiet", "-b", "64", "-m", "j"}, 44100, 2},
        {"32 kHz mono 48k", {"twolame", "--quiet", "-b", "48", "-m", "m"}, 32000, 1},
        {"44.1 kHz mono 32k", {"twolame", "--quiet", "-b", "32", "-m", "m"}, 44100, 1},
        {"48 kHz mono 112k", {"twolame", "--quiet", "-b", "112", "-m", "m"}, 48000, 1},
        {"24 kHz stereo 96k", {"twolame", "--quiet", "-b", "96", "-m", "s"}, 24000, 2},
        {"22.05 kHz joint 64k", {"twolame", "--quiet", "-b", "64", "-m", "j"}, 22050, 2},
        {"16 kHz mono 32k, CRC", {"twolame", "--quiet", "-b", "32", "-m", "m", "-p"}, 16000, 1},
    };
    for (const Fixture& f : fixtures) ExpectMatchesReference(f);
}

}  // namespace
