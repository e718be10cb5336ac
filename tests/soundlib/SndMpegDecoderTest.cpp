// The MPEG audio decoder against a reference decoder on real encoder output,
// its header acceptance, its synthesis filter bank against the textbook
// form, and hostile streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "MpegFixtures.h"
#include "codec/mpeg_internal.h"
#include "support/TempDir.h"
#include "system/system_cpu.h"

namespace {

// The decoder's filter banks in their 256-bit version (where the processor
// has it) and in their baseline version give the same samples.
void ExpectBothVersionsAgree(const std::vector<unsigned char>& file) {
    for (bool s16 : {false, true}) {
        const mpegtest::Pcm wide = mpegtest::Ours(file, s16);
        const int was = snd_cpu_allow_wide(0);
        const mpegtest::Pcm baseline = mpegtest::Ours(file, s16);
        snd_cpu_allow_wide(was);
        EXPECT_TRUE(wide.samples == baseline.samples) << (s16 ? "16-bit" : "float") << " samples differ";
    }
}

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
        ExpectBothVersionsAgree(mpegtest::ReadFile(path));
    }
    TempDir dir_{"snd-mpeg-decoder"};
};

TEST_F(MpegDecoderTest, LayerThreeMatchesTheReference) {
    const Fixture fixtures[] = {
        {"44.1 kHz joint 128k", {"lame", "--quiet", "-t", "-b", "128", "-m", "j"}, 44100, 2},
        {"44.1 kHz stereo 192k", {"lame", "--quiet", "-t", "-b", "192", "-m", "s"}, 44100, 2},
        {"48 kHz mono 64k, CRC", {"lame", "--quiet", "-t", "-b", "64", "-m", "m", "-p"}, 48000, 1},
        {"32 kHz joint 96k", {"lame", "--quiet", "-t", "-b", "96", "-m", "j"}, 32000, 2},
        {"44.1 kHz joint 32k (intensity-prone)",
         {"lame", "--quiet", "-t", "-b", "32", "-m", "j", "--resample", "44.1"},
         44100,
         2},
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

namespace {

// Frames of a real Layer III file (MPEG-1, 44.1 kHz, stereo), for editing
// their side information.
class MpegHostileTest : public MpegDecoderTest {
protected:
    void SetUp() override {
        mpeg_decoder_init_tables();
        const Fixture f{"", {"lame", "--quiet", "-t", "-b", "128", "-m", "s"}, 44100, 2};
        const std::string path = Encode(f, 0.5, "hostile.mp3");
        ASSERT_FALSE(path.empty());
        const std::vector<unsigned char> file = mpegtest::ReadFile(path);
        MPEG_DECODER* d = mpeg_decoder_create();
        for (size_t pos = 0; pos + 4 <= file.size();) {
            int body = 0;
            d->first_layer = 0;
            if (!mpeg_decode_header(d, &file[pos], nullptr, nullptr, &body)) {
                pos++;
                continue;
            }
            frames_.emplace_back(file.begin() + static_cast<long>(pos),
                                 file.begin() + static_cast<long>(pos) + 4 + body);
            pos += 4 + static_cast<size_t>(body);
        }
        mpeg_decoder_free(d);
        ASSERT_GT(frames_.size(), 10u);
    }
    // Writes `value` into `bits` bits of the side information, counted from
    // the first bit after the header.
    static void SetBits(std::vector<unsigned char>& frame, int at, int bits, unsigned value) {
        for (int i = 0; i < bits; i++) {
            const int bit = at + i;
            unsigned char& byte = frame[4 + static_cast<size_t>(bit >> 3)];
            const unsigned char mask = static_cast<unsigned char>(0x80 >> (bit & 7));
            if ((value >> (bits - 1 - i)) & 1)
                byte |= mask;
            else
                byte &= static_cast<unsigned char>(~mask);
        }
    }
    // Decodes frames 0..n-1 unchanged, then `frame`; its result, byte count
    // and samples (the output starts filled with a pattern).
    int DecodeAfter(int n, const std::vector<unsigned char>& frame, int* bytes, std::vector<short>* pcm) {
        MPEG_DECODER* d = mpeg_decoder_create();
        std::vector<short> scratch(2304);
        for (int i = 0; i < n; i++)
            mpeg_decode_frame(d, frames_[static_cast<size_t>(i)].data(), scratch.data(), nullptr);
        pcm->assign(2304, 0x5555);
        *bytes = -1;
        const int r = mpeg_decode_frame(d, frame.data(), pcm->data(), bytes);
        mpeg_decoder_free(d);
        return r;
    }
    std::vector<std::vector<unsigned char>> frames_;
};

// Side information of MPEG-1 stereo: main_data_begin 9, private 3, scfsi 8,
// then per granule and channel part2_3_length 12, big_values 9, global_gain 8,
// scalefac_compress 4, window switching 1, block type 2, ...
constexpr int kPart23 = 20, kBigValues = 32, kWindowSwitching = 53;

TEST_F(MpegHostileTest, RefusedSideInformationMakesNoSamples) {
    struct Case {
        const char* what;
        int at, bits;
        unsigned value;
    } cases[] = {
        {"big_values 289", kBigValues, 9, 289},
        {"big_values 511", kBigValues, 9, 511},
        {"window switching with block type 0", kWindowSwitching, 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> frame = frames_[5];
        SetBits(frame, c.at, c.bits, c.value);
        int bytes;
        std::vector<short> pcm;
        EXPECT_EQ(DecodeAfter(5, frame, &bytes, &pcm), 0);
        EXPECT_EQ(bytes, 0);
        EXPECT_EQ(pcm[0], 0x5555) << "nothing written";
    }
}

TEST_F(MpegHostileTest, AnOverrunReportsTheWholeFrameAndSilencesWhatItDidNotMake) {
    std::vector<unsigned char> frame = frames_[6];
    SetBits(frame, kPart23, 12, 3);  // far fewer bits than the codes use
    int bytes;
    std::vector<short> pcm;
    EXPECT_EQ(DecodeAfter(6, frame, &bytes, &pcm), 1);
    EXPECT_EQ(bytes, 4608);
    // Channel 0 ran out in the first granule: the frame stops there and
    // every sample is silence, none the buffer's old contents.
    for (size_t i = 0; i < pcm.size(); i++) ASSERT_EQ(pcm[i], 0) << "sample " << i;
}

TEST_F(MpegHostileTest, ReservoirReferencesPastTheDataStayInside) {
    // The largest step back, after a reset and after one small frame: the
    // bytes before are silence or old data, never outside the record.
    for (int before : {0, 1, 4}) {
        SCOPED_TRACE(before);
        std::vector<unsigned char> frame = frames_[7];
        SetBits(frame, 0, 9, 511);
        int bytes;
        std::vector<short> pcm;
        EXPECT_EQ(DecodeAfter(before, frame, &bytes, &pcm), 1);
        EXPECT_EQ(bytes, 4608);
    }
    // A frame decoded after a reset does not step back at all: with the
    // reservoir it needs gone it still decodes its own bytes.
    int bytes;
    std::vector<short> pcm;
    EXPECT_EQ(DecodeAfter(0, frames_[8], &bytes, &pcm), 1);
}

TEST_F(MpegHostileTest, FlippedBytesInEveryFrameStayInBounds) {
    // Each frame in turn with one byte flipped, decoded in sequence; run
    // under the sanitizers this shows no read outside the record.
    MPEG_DECODER* d = mpeg_decoder_create();
    std::vector<short> pcm(2304);
    int decoded = 0;
    for (size_t i = 0; i < frames_.size(); i++) {
        std::vector<unsigned char> frame = frames_[i];
        frame[4 + (i * 37) % (frame.size() - 4)] ^= 0xFF;
        decoded += mpeg_decode_frame(d, frame.data(), pcm.data(), nullptr);
    }
    EXPECT_GT(decoded, 0);
    mpeg_decoder_free(d);
}

}  // namespace

namespace {

// Layer III frames written bit by bit, for what the encoder never makes:
// intensity stereo (alone and with mid/side, with illegal positions, with
// long, short and mixed blocks), mixed blocks at every kind of rate and
// count1 regions cut short, checked against the reference decoder like the
// encoded files.
struct BitWriter {
    std::vector<unsigned char> bytes;
    int bits = 0;
    void put(unsigned value, int n) {
        for (int i = n - 1; i >= 0; i--) {
            if (bits % 8 == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= static_cast<unsigned char>(0x80 >> (bits % 8));
            bits++;
        }
    }
};

struct Channel {
    BitWriter main;  // scale factors then codes
    int big_values = 0;
    int global_gain = 0;
    int scalefac_compress = 0;
    int block = 0;  // 0 long, 1 short, 2 mixed
    int subblock_gain[3] = {};
    bool region1_zero = false;  // window switching: region 1 with table 0
};

class MpegCraftedTest : public MpegDecoderTest {
protected:
    std::mt19937 rng_{11};
    int Rand(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

    // Pairs of 0/1 values with the 2 x 2 code book, over `lines` lines.
    void Codes(BitWriter& w, int pairs) {
        static const char* kCode[2][2] = {{"1", "001"}, {"01", "000"}};
        for (int p = 0; p < pairs; p++) {
            const int x = Rand(2), y = Rand(2);
            for (const char* c = kCode[x][y]; *c; c++) w.put(*c == '1', 1);
            if (x) w.put(static_cast<unsigned>(Rand(2)), 1);
            if (y) w.put(static_cast<unsigned>(Rand(2)), 1);
        }
    }
    // Scale factors of an MPEG-1 granule: slen1 for the low bands, slen2 above.
    // Intensity positions stay within 0..7 (an encoder writes no other) and
    // leave out 6 (all to the left), which the reference decoder's float
    // output turns into NaN.
    void Scalefactors(BitWriter& w, int block, int slen1, int slen2, bool positions) {
        auto value = [&](int len) {
            int v = Rand(1 << len);
            if (positions) v = std::min(v, 7) == 6 ? 7 : std::min(v, 7);
            w.put(static_cast<unsigned>(v), len);
        };
        if (block == 0) {
            for (int band = 0; band < 21; band++) value(band < 11 ? slen1 : slen2);
        } else {
            for (int band = 0; band < 8; band++) value(slen1);
            for (int band = 3; band < 12; band++)
                for (int win = 0; win < 3; win++) value(band < 6 ? slen1 : slen2);
        }
    }
    // A granule's side information from part2_3_length to the sub-block
    // gains (table 1 everywhere).
    static void GranuleSide(BitWriter& f, const Channel& x, int scalefac_compress_bits) {
        f.put(static_cast<unsigned>(x.main.bits), 12);
        f.put(static_cast<unsigned>(x.big_values), 9);
        f.put(static_cast<unsigned>(x.global_gain), 8);
        f.put(static_cast<unsigned>(x.scalefac_compress), scalefac_compress_bits);
        if (x.block == 0) {
            f.put(0, 1);
            f.put(1, 5), f.put(1, 5), f.put(1, 5);
            f.put(15, 4);
            f.put(7, 3);
        } else {
            f.put(1, 1);
            f.put(2, 2);
            f.put(x.block == 2 ? 1 : 0, 1);  // mixed
            f.put(1, 5), f.put(x.region1_zero ? 0 : 1, 5);
            for (int s : x.subblock_gain) f.put(static_cast<unsigned>(s), 3);
        }
    }
    // Quadruples of the count1 region with code book B (4-bit codes, 15 -
    // vwxy), ending with 1111 (its code, then four sign bits).
    void Quadruples(BitWriter& w, int count) {
        for (int q = 0; q < count; q++) {
            const unsigned v = q == count - 1 ? 15u : static_cast<unsigned>(Rand(16));
            w.put(15u - v, 4);
            for (int k = 3; k >= 0; k--)
                if ((v >> k) & 1) w.put(static_cast<unsigned>(Rand(2)), 1);
        }
    }
    // One MPEG-1 44.1 kHz 128 kbit/s joint-stereo frame. With `cut` 0 or
    // more each granule ends in a count1 region whose last `cut` bits are
    // missing from its part2_3_length.
    std::vector<unsigned char> Mpeg1Frame(int mode_extension, int block, int cut = -1) {
        static const int kSlen1[16] = {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4};
        static const int kSlen2[16] = {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3};
        Channel ch[2][2];
        for (int g = 0; g < 2; g++)
            for (int c = 0; c < 2; c++) {
                Channel& x = ch[g][c];
                x.block = block;
                x.global_gain = 150 + Rand(40);
                x.scalefac_compress = c == 1 ? 15 : Rand(16);  // intensity positions up to 15 and 7
                for (int& s : x.subblock_gain) s = Rand(8);
                Scalefactors(x.main, block, kSlen1[x.scalefac_compress], kSlen2[x.scalefac_compress], c == 1);
                // Channel 1 stops early so that intensity takes over above it.
                x.big_values = c == 0 ? 100 + Rand(100) : 2 + Rand(12);
                Codes(x.main, x.big_values);
                if (cut >= 0) {
                    Quadruples(x.main, 1 + Rand(20));
                    x.main.bits -= cut;
                    x.main.bytes.resize(static_cast<size_t>(x.main.bits + 7) / 8);
                }
            }
        BitWriter f;
        f.put(0xFFFB90, 24);
        f.put(0x40u | static_cast<unsigned>(mode_extension << 4), 8);
        f.put(0, 9);  // main_data_begin
        f.put(0, 3);
        f.put(0, 8);  // scfsi
        for (int g = 0; g < 2; g++)
            for (int c = 0; c < 2; c++) {
                const Channel& x = ch[g][c];
                GranuleSide(f, x, 4);
                f.put(0, 1);  // preflag
                f.put(static_cast<unsigned>(Rand(2)), 1);
                f.put(cut >= 0 ? 1 : 0, 1);  // count1 book B
            }
        for (int g = 0; g < 2; g++)
            for (int c = 0; c < 2; c++)
                for (int i = 0; i < ch[g][c].main.bits; i++)
                    f.put((ch[g][c].main.bytes[static_cast<size_t>(i / 8)] >> (7 - i % 8)) & 1, 1);
        f.bytes.resize(417, 0);
        return f.bytes;
    }
    // One lower-rate joint-stereo frame (a single granule) at 64 kbit/s:
    // MPEG-2 at 22.05 kHz or MPEG 2.5 at 8 kHz; long (0), short (1) or
    // mixed (2) blocks. With `position` 0 or more, channel 1 has no values
    // and every intensity position is `position` (scalefac_compress 86).
    // With `region1_zero` (short or mixed blocks) region 1 uses table 0, so
    // only region 0's pairs are written: where region 1 starts then decides
    // which lines the codes land on.
    std::vector<unsigned char> LsfFrame(int mode_extension, int block = 0, bool mpeg25 = false, int position = -1,
                                        bool region1_zero = false) {
        // Region 0 in pairs, as the reference decoder places it: at line 36
        // at 22.05 kHz; at 8 kHz where short band 3 starts (line 72) for
        // short blocks and at long band 8 (line 108) for mixed ones.
        const int region0_pairs = mpeg25 ? (block == 1 ? 36 : 54) : 18;
        // Scale factors per partition by block kind: plain, then intensity.
        static const int kCounts[2][3][4] = {{{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},
                                             {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}}};
        Channel ch[2];
        for (int c = 0; c < 2; c++) {
            Channel& x = ch[c];
            x.block = block;
            x.global_gain = 150 + Rand(40);
            for (int& s : x.subblock_gain) s = Rand(8);
            int slen[4];
            const bool intensity = c == 1 && (mode_extension & 1);
            if (intensity) {
                // Intensity scale factors: scalefac_compress / 2 below 180.
                const int isc = position >= 0 ? 43 : Rand(180);  // 43: one bit per position
                x.scalefac_compress = position >= 0 ? 2 * isc : 2 * isc + Rand(2);
                slen[0] = isc / 36, slen[1] = (isc % 36) / 6, slen[2] = isc % 6, slen[3] = 0;
            } else {
                const int sfc = Rand(400);
                x.scalefac_compress = sfc;
                slen[0] = (sfc >> 4) / 5, slen[1] = (sfc >> 4) % 5, slen[2] = (sfc & 15) >> 2, slen[3] = sfc & 3;
            }
            for (int p = 0; p < 4; p++)
                for (int i = 0; i < kCounts[intensity][block][p]; i++)
                    x.main.put(static_cast<unsigned>(intensity && position >= 0 ? position : Rand(1 << slen[p])),
                               slen[p]);
            x.big_values = c == 0 ? 60 + Rand(60) : position >= 0 ? 0 : 2 + Rand(10);
            x.region1_zero = region1_zero;
            Codes(x.main, region1_zero ? std::min(x.big_values, region0_pairs) : x.big_values);
        }
        BitWriter f;
        f.put(mpeg25 ? 0xFFE388 : 0xFFF380, 24);
        f.put(0x40u | static_cast<unsigned>(mode_extension << 4), 8);
        f.put(0, 8);
        f.put(0, 2);
        for (const Channel& x : ch) {
            GranuleSide(f, x, 9);
            f.put(static_cast<unsigned>(Rand(2)), 1);
            f.put(0, 1);
        }
        for (const Channel& x : ch)
            for (int i = 0; i < x.main.bits; i++)
                f.put((x.main.bytes[static_cast<size_t>(i / 8)] >> (7 - i % 8)) & 1, 1);
        f.bytes.resize(mpeg25 ? 576 : 208, 0);
        return f.bytes;
    }
    void ExpectMatches(const std::vector<unsigned char>& file, const char* what) {
        SCOPED_TRACE(what);
        const std::string path = dir_ / "crafted.mp3";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        const mpegtest::Pcm ref = mpegtest::Reference(path);
        const mpegtest::Pcm ours = mpegtest::Ours(file);
        ASSERT_GT(ref.frames, 5);
        EXPECT_EQ(ours.frames, ref.frames);
        EXPECT_EQ(ours.samples.size(), ref.samples.size());
        const double snr = mpegtest::Snr(ref.samples, ours.samples);
        EXPECT_GE(snr, 90.0);
        RecordProperty(std::string("snr ") + what, std::to_string(snr));
        ExpectBothVersionsAgree(file);
    }
};

TEST_F(MpegCraftedTest, IntensityStereoAndMixedBlocksMatchTheReference) {
    struct Case {
        const char* what;
        int mode_extension, block;
        bool lsf, mpeg25;
        bool region1_zero = false;
    } cases[] = {
        {"intensity, long blocks", 1, 0, false, false},
        {"intensity and mid/side, long blocks", 3, 0, false, false},
        {"mid/side, mixed blocks", 2, 2, false, false},
        {"intensity, mixed blocks", 1, 2, false, false},
        {"lower rate, intensity", 1, 0, true, false},
        {"lower rate, intensity and mid/side", 3, 0, true, false},
        {"lower rate, intensity, short blocks", 1, 1, true, false},
        {"lower rate, intensity and mid/side, short blocks", 3, 1, true, false},
        {"lower rate, mid/side, mixed blocks", 2, 2, true, false},
        // At 8 kHz the long part of a mixed block (six long bands) reaches
        // past the first two sub-bands, to where short band 3 starts.
        {"8 kHz, mixed blocks", 0, 2, true, true},
        {"8 kHz, mid/side, mixed blocks", 2, 2, true, true},
        {"8 kHz, intensity, short blocks", 1, 1, true, true},
        // Only region 0 coded: its end must agree with the reference.
        {"lower rate, short blocks, region 1 empty", 0, 1, true, false, true},
        {"lower rate, mixed blocks, region 1 empty", 0, 2, true, false, true},
        {"8 kHz, short blocks, region 1 empty", 0, 1, true, true, true},
        {"8 kHz, mixed blocks, region 1 empty", 0, 2, true, true, true},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> file;
        for (int i = 0; i < 12; i++) {
            const std::vector<unsigned char> frame =
                c.lsf ? LsfFrame(c.mode_extension, c.block, c.mpeg25, -1, c.region1_zero)
                      : Mpeg1Frame(c.mode_extension, c.block);
            file.insert(file.end(), frame.begin(), frame.end());
        }
        ExpectMatches(file, c.what);
    }
}

TEST_F(MpegCraftedTest, ACount1RegionCutShortKeepsTheValuesWhoseSignsArrived) {
    // The last quadruple is 1111: four sign bits behind a 4-bit code. Cut
    // inside the signs, the values whose signs arrived stay and the rest
    // are zero; cut into the code, the quadruple is gone.
    for (int cut : {0, 1, 3, 4, 5, 8}) {
        std::vector<unsigned char> file;
        for (int i = 0; i < 12; i++) {
            const std::vector<unsigned char> frame = Mpeg1Frame(0, 0, cut);
            file.insert(file.end(), frame.begin(), frame.end());
        }
        ExpectMatches(file, ("count1 region cut by " + std::to_string(cut) + " bits").c_str());
    }
}

TEST_F(MpegCraftedTest, LowerRateIntensityCoversEveryBandOfAMixedBlock) {
    // Channel 1 silent and every position 1: each band of channel 0 is
    // split into left = v x 2^-1/4 and right = v, so the right channel is
    // the left one times 2^1/4 sample for sample. A band the processing
    // missed (at 8 kHz the long part reaches line 72) breaks the ratio.
    // The reference decoder reads the short part's positions two places off
    // at these rates, so it is no judge here.
    for (bool mpeg25 : {false, true}) {
        SCOPED_TRACE(mpeg25 ? "8 kHz" : "22.05 kHz");
        std::vector<unsigned char> file;
        for (int i = 0; i < 12; i++) {
            const std::vector<unsigned char> frame = LsfFrame(1, 2, mpeg25, 1);
            file.insert(file.end(), frame.begin(), frame.end());
        }
        const mpegtest::Pcm ours = mpegtest::Ours(file);
        ASSERT_EQ(ours.channels, 2);
        ASSERT_EQ(ours.frames, 12);
        const float ratio = std::pow(2.0f, 0.25f);
        double loud = 0, worst = 0;
        for (size_t i = 0; i + 1 < ours.samples.size(); i += 2) {
            loud = std::max(loud, static_cast<double>(std::fabs(ours.samples[i])));
            worst = std::max(worst, static_cast<double>(std::fabs(ours.samples[i + 1] - ours.samples[i] * ratio)));
        }
        EXPECT_GT(loud, 0.01);
        EXPECT_LT(worst, 1e-5 * loud);
    }
}

}  // namespace
