// The MPEG audio decoder against a reference decoder on real encoder output,
// its header acceptance, its synthesis filter bank against the textbook
// form, and hostile streams.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "MpegFixtures.h"
#include "soundlib/src/mpeg_internal.h"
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
        const double snr = mpegtest::Snr(ref.samples, ours.samples);
        EXPECT_GE(snr, 90.0);
        RecordProperty(std::string("snr ") + f.what, std::to_string(snr));
    }
    TempDir dir_{"snd-mpeg-decoder"};
};

TEST_F(MpegDecoderTest, LayerThreeMatchesTheReference) {
    const Fixture fixtures[] = {
        {"44.1 kHz joint 128k", {"lame", "--quiet", "-t", "-b", "128", "-m", "j"}, 44100, 2},
        {"44.1 kHz stereo 192k", {"lame", "--quiet", "-t", "-b", "192", "-m", "s"}, 44100, 2},
        {"48 kHz mono 64k, CRC", {"lame", "--quiet", "-t", "-b", "64", "-m", "m", "-p"}, 48000, 1},
        {"32 kHz joint 96k", {"lame", "--quiet", "-t", "-b", "96", "-m", "j"}, 32000, 2},
        {"44.1 kHz joint 32k (intensity-prone)", {"lame", "--quiet", "-t", "-b", "32", "-m", "j", "--resample", "44.1"}, 44100, 2},
    };
    for (const Fixture& f : fixtures) ExpectMatchesReference(f);
}

TEST_F(MpegDecoderTest, LayerThreeLowerRatesMatchTheReference) {
    const Fixture fixtures[] = {
        {"22.05 kHz mono 32k", {"lame", "--quiet", "-t", "-b", "32", "-m", "m"}, 22050, 1},
        {"24 kHz joint 64k", {"lame", "--quiet", "-t", "-b", "64", "-m", "j"}, 24000, 2},
        {"16 kHz stereo 48k", {"lame", "--quiet", "-t", "-b", "48", "-m", "s"}, 16000, 2},
        {"12 kHz mono 24k", {"lame", "--quiet", "-t", "-b", "24", "-m", "m"}, 12000, 1},
        {"11.025 kHz joint 32k", {"lame", "--quiet", "-t", "-b", "32", "-m", "j"}, 11025, 2},
        {"8 kHz mono 16k", {"lame", "--quiet", "-t", "-b", "16", "-m", "m"}, 8000, 1},
    };
    for (const Fixture& f : fixtures) ExpectMatchesReference(f);
}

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

namespace {

struct HeaderCase {
    const char* what;
    unsigned char bytes[4];
    int accepted;
    int body;
};

TEST(MpegHeaderTest, AcceptanceTable) {
    mpeg_decoder_init_tables();
    const HeaderCase cases[] = {
        {"Layer III, 44.1 kHz, 128 kbit/s", {0xFF, 0xFB, 0x90, 0x00}, 1, 413},
        {"Layer III, padded", {0xFF, 0xFB, 0x92, 0x00}, 1, 414},
        {"Layer II, 44.1 kHz, 192 kbit/s", {0xFF, 0xFD, 0xA0, 0x00}, 1, 622},
        {"Layer III, MPEG 2.5, 8 kHz, 8 kbit/s", {0xFF, 0xE3, 0x18, 0x00}, 1, 68},
        {"Layer III, MPEG-2, 22.05 kHz, 64 kbit/s", {0xFF, 0xF3, 0x80, 0xC0}, 1, 204},
        {"free format", {0xFF, 0xFB, 0x00, 0x00}, 0, 0},
        {"bitrate index 15", {0xFF, 0xFB, 0xF0, 0x00}, 0, 0},
        {"reserved sample rate", {0xFF, 0xFB, 0x9C, 0x00}, 0, 0},
        {"Layer I", {0xFF, 0xFF, 0x90, 0x00}, 0, 0},
        {"reserved layer", {0xFF, 0xF9, 0x90, 0x00}, 0, 0},
        {"sync short of 11 bits", {0xFF, 0xDB, 0x90, 0x00}, 0, 0},
        {"no sync byte", {0xFE, 0xFB, 0x90, 0x00}, 0, 0},
        // 160 kbit/s at 8 kHz would need 2876 body bytes: more than a frame holds.
        {"Layer II, MPEG 2.5, body over the slot", {0xFF, 0xE5, 0xE8, 0x00}, 0, 0},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.what);
        MPEG_DECODER* d = mpeg_decoder_create();
        int body = -1;
        EXPECT_EQ(mpeg_decode_header(d, c.bytes, nullptr, nullptr, &body), c.accepted);
        EXPECT_EQ(d->pending_body, c.accepted ? c.body : 0);
        if (c.accepted) {
            EXPECT_EQ(body, c.body);
        }
        EXPECT_EQ(d->first_layer, c.accepted ? 4 - ((c.bytes[1] >> 1) & 3) : 0) << "only an accepted header locks";
        mpeg_decoder_free(d);
    }
}

TEST(MpegHeaderTest, TheFirstAcceptedLayerLocksTheRecord) {
    mpeg_decoder_init_tables();
    MPEG_DECODER* d = mpeg_decoder_create();
    const unsigned char junk[4] = {0xFF, 0xFD, 0x00, 0x00};  // Layer II, free format
    const unsigned char layer3[4] = {0xFF, 0xFB, 0x90, 0x00};
    const unsigned char layer2[4] = {0xFF, 0xFD, 0xA0, 0x00};
    EXPECT_EQ(mpeg_decode_header(d, junk, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(mpeg_decode_header(d, layer3, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(mpeg_decode_header(d, layer2, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(d->header, 0xFFFDA000u) << "the refused header's word is still kept";
    mpeg_decoder_free(d);
}

// The synthesis filter bank as the textbook writes it: matrixing into a
// 1024-value history, then the 512-coefficient window.
struct SlowSynth {
    std::vector<double> v = std::vector<double>(1024, 0.0);
    void step(const float* s, double* out) {
        for (int i = 1023; i >= 64; i--) v[static_cast<size_t>(i)] = v[static_cast<size_t>(i - 64)];
        for (int i = 0; i < 64; i++) {
            double sum = 0;
            for (int k = 0; k < 32; k++) sum += std::cos((16 + i) * (2 * k + 1) * M_PI / 64) * s[k];
            v[static_cast<size_t>(i)] = sum;
        }
        double u[512];
        for (int i = 0; i < 8; i++)
            for (int j = 0; j < 32; j++) {
                u[i * 64 + j] = v[static_cast<size_t>(i * 128 + j)];
                u[i * 64 + 32 + j] = v[static_cast<size_t>(i * 128 + 96 + j)];
            }
        const float* d = mpeg_synth_window_table();
        for (int j = 0; j < 32; j++) {
            double sum = 0;
            for (int i = 0; i < 16; i++) sum += u[j + 32 * i] * d[j + 32 * i];
            out[j] = sum;
        }
    }
};

TEST(MpegSynthTest, MatchesTheTextbookFilterBankOnRandomInput) {
    mpeg_decoder_init_tables();
    MPEG_DECODER* d = mpeg_decoder_create();
    d->output_float = 1;
    SlowSynth slow[2];
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    double worst = 0;
    for (int slot = 0; slot < 40; slot++) {
        float bands[2 * 128];
        for (float& b : bands) b = value(rng) * 0.1f;
        float out[64];
        mpeg_synth(d, out, bands, 2, 128);
        for (int c = 0; c < 2; c++) {
            double ref[32];
            slow[c].step(bands + 128 * c, ref);
            for (int j = 0; j < 32; j++) worst = std::max(worst, std::fabs(ref[j] - out[2 * j + c]));
        }
    }
    EXPECT_LT(worst, 2e-6);
    // A null output moves the position on and leaves the history as it was.
    const int before = d->state->synth_position;
    float first = d->state->synth[0][0][0];
    mpeg_synth(d, nullptr, nullptr, 2, 128);
    EXPECT_EQ(d->state->synth_position, (before - 1) & 15);
    EXPECT_EQ(d->state->synth[0][0][0], first);
    mpeg_decoder_free(d);
}

TEST(MpegSynthTest, SixteenBitOutputTruncatesTowardZeroAndClips) {
    mpeg_decoder_init_tables();
    MPEG_DECODER* f = mpeg_decoder_create();
    MPEG_DECODER* s = mpeg_decoder_create();
    f->output_float = 1;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    int clipped = 0, fractional = 0;
    for (int slot = 0; slot < 64; slot++) {
        float bands[32];
        // Loud enough in the later slots to pass full scale.
        for (float& b : bands) b = value(rng) * (slot < 32 ? 0.02f : 1.5f);
        float fo[32];
        short so[32];
        mpeg_synth(f, fo, bands, 1, 576);
        mpeg_synth(s, so, bands, 1, 576);
        for (int j = 0; j < 32; j++) {
            const float x = fo[j] * 32767.0f;
            const int want = x > 32767.0f ? 32767 : x < -32768.0f ? -32768 : static_cast<int>(x);
            EXPECT_EQ(so[j], want) << x;
            clipped += x > 32767.0f || x < -32768.0f;
            fractional += x != std::trunc(x) && std::fabs(x) < 32767.0f;
        }
    }
    EXPECT_GT(clipped, 0);
    EXPECT_GT(fractional, 0);
    mpeg_decoder_free(f);
    mpeg_decoder_free(s);
}

}  // namespace
