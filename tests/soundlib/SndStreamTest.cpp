// Streams on output type 13, where each SND_Update advances the streams and
// then mixes one block: a capture unit records the mix, which must hold the
// file's PCM as libvorbisfile decodes it (taken here as the reference).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "SndTestSupport.h"
#include "core/snd_sample.h"
#include "support/TempDir.h"

namespace {

using sndtest::Capture;
using sndtest::CaptureCallback;

using sndtest::BankSample;
using sndtest::Bytes;

// The mixing rate. Most test files use it too, so one source frame becomes one captured frame and
// the two can be compared by index.
constexpr int kRate = 44100;
// Frames mixed by one SND_Update; tests multiply it by the number of updates to know how much has
// been captured.
constexpr int kBlock = 1024;

// What a channel at full volume, unpanned stereo, makes of a 16-bit value.
int32_t Mixed(int16_t v) { return (static_cast<int32_t>(v) * 255) >> 8; }
// The left side of a mono channel at the centre (pan law: floor(sqrt(256 x 127))).
int32_t MonoLeft(int16_t v) { return (static_cast<int32_t>(v) * 180) >> 8; }

// Opens the library on manual output for each test and records the mix. No sound passes until Run
// is called, so what a test hears depends on its count of updates and not on the clock.
class StreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The output type is picked before SND_Init, which starts the library on it.
        ASSERT_TRUE(SND_SetOutput(SND_OUTPUT_MANUAL));
        ASSERT_TRUE(SND_Init(kRate, 16, 0)) << SND_GetError();
        unit_ = SND_DSP_Create(CaptureCallback, 990, &capture_);
        // A new unit does not take part in the mix until it is made active, so without this
        // nothing would be captured.
        SND_DSP_SetActive(unit_, 1);
        ASSERT_FALSE(dir_.path().empty());
    }
    void TearDown() override {
        // The unit writes into capture_, so it goes before the library is closed and before the
        // fixture's members are destroyed.
        SND_DSP_Free(unit_);
        SND_Close();
        // Tests change the buffer length and SetUp does not set it, so the 400 ms that other tests
        // count on is put back here.
        SND_Stream_SetBufferSize(400);
        SND_SetOutput(SND_OUTPUT_NOSOUND);
    }
    // Writes an Ogg file and takes its reference decode.
    std::string OggFile(const std::string& name, const std::vector<int16_t>& pcm, int channels, int rate = kRate,
                        const std::vector<std::string>& comments = {}) {
        const std::string path = dir_ / name;
        sndtest::WriteBytes(path, sndtest::EncodeOgg(pcm, channels, rate, comments));
        return path;
    }
    // Each update adds kBlock frames to the capture, so Run(4) makes 4096 frames.
    void Run(int blocks) {
        for (int i = 0; i < blocks; i++) SND_Update();
    }
    // Captured values are interleaved left and right, two for each frame.
    int Frames() const { return static_cast<int>(capture_.values.size() / 2); }
    // Left and right of a captured frame.
    int32_t At(int frame, int c) const { return capture_.values[static_cast<size_t>(frame) * 2 + c]; }

    TempDir dir_{"snd-stream"};
    // Registered with the unit by address in SetUp, so it must not move or go away while the unit
    // exists. Tests clear its values to make frame 0 the first frame heard after that point.
    Capture capture_;
    SND_DSPUNIT* unit_ = nullptr;
};

// ---- the double buffer and the decode fill -----------------------------------------------------------------

TEST_F(StreamTest, ALoopingOggStreamRepeatsTheFileWithoutAGap) {
    const int frames = 30000;  // several halves of 400 ms, and an end that falls inside a half
    const std::string path = OggFile("tone.ogg", sndtest::Tone(frames, 2, 100), 2);
    const std::vector<int16_t> ref = sndtest::DecodeOgg(path);
    // The decode must have exactly the encoded length; the comparison below finds the source frame
    // as f % frames and would drift on each pass otherwise.
    ASSERT_EQ(ref.size(), static_cast<size_t>(frames) * 2);

    SND_STREAM* s = SND_Stream_Open(path.c_str(), SND_NORMAL, 0, 0);
    ASSERT_NE(s, nullptr) << SND_GetError();
    EXPECT_EQ(SND_Stream_GetMode(s) & (SND_STEREO | SND_16BITS), SND_STEREO | SND_16BITS) << "the file says stereo";
    ASSERT_TRUE(SND_Stream_SetMode(s, SND_LOOP_NORMAL));
    const int channel = SND_Stream_Play(-1, s);
    ASSERT_GE(channel, 0);
    // (90000 + 3000) / 1024 gives 90 updates or 92160 frames, a little more than the three passes
    // that are checked.
    Run((3 * frames + 3000) / kBlock);

    // Every frame of three passes, in order. The loop seam is lapped over a
    // short window, where the tone goes on at full strength; a gap would
    // shift every frame after it.
    ASSERT_GE(Frames(), 3 * frames);
    constexpr int kLap = 2048;
    for (int f = 0; f < 3 * frames; f++) {
        const int src = f % frames;
        // The first pass is compared in full. In later passes the lapped start does not match the
        // plain decode value for value, so it is left to the energy check below.
        if (f >= frames && src < kLap) continue;
        for (int c = 0; c < 2; c++)
            ASSERT_EQ(At(f, c), Mixed(ref[static_cast<size_t>(src) * 2 + c])) << "frame " << f << " channel " << c;
    }
    for (int pass = 1; pass < 3; pass++) {
        // Sums of squares over the lap window, captured against reference. Silence at the seam
        // would bring `heard` close to 0, and a doubled signal would bring it to about four times
        // `want`, so both fall outside the 0.5 to 1.5 range.
        double heard = 0, want = 0;
        for (int f = 0; f < kLap; f++) {
            const double a = At(pass * frames + f, 0), b = Mixed(ref[static_cast<size_t>(f) * 2]);
            heard += a * a;
            want += b * b;
        }
        EXPECT_GT(heard, 0.5 * want) << "pass " << pass;
        EXPECT_LT(heard, 1.5 * want) << "pass " << pass;
    }
    EXPECT_GE(Frames(), 3 * frames);
    EXPECT_TRUE(SND_IsPlaying(channel)) << "loops for ever";
    EXPECT_TRUE(SND_Stream_Close(s));
}

TEST_F(StreamTest, WithoutLoopTheEndCallbackRunsOnceAfterTheLastSampleIsHeard) {
    // Longer than one 17408-frame half, so the end of the data falls inside the second half and
    // the rest of that half must be silence.
    const int frames = 20000;
    const std::string path = OggFile("once.ogg", sndtest::Tone(frames, 1, 50), 1);
    const std::vector<int16_t> ref = sndtest::DecodeOgg(path);
    SND_STREAM* s = SND_Stream_Open(path.c_str(), SND_NORMAL, 0, 0);
    ASSERT_NE(s, nullptr);
    // Notes how much had been captured when the callback ran, which ties the call to what was
    // heard rather than to what was decoded.
    struct Seen {
        int calls = 0;
        int heard_frames = 0;
        Capture* capture;
    } seen{0, 0, &capture_};
    SND_Stream_SetEndCallback(
        s,
        [](SND_STREAM*, void* buffer, int length, void* user) {
            Seen* seen = static_cast<Seen*>(user);
            seen->calls++;
            seen->heard_frames = static_cast<int>(seen->capture->values.size() / 2);
            // An end call is expected to carry no data: a null buffer and a length of 0.
            return (buffer == nullptr && length == 0) ? 1 : 0;
        },
        &seen);
    const int channel = SND_Stream_Play(-1, s);
    ASSERT_GE(channel, 0);
    Run(60);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_GE(seen.heard_frames, frames) << "the callback came before the end was heard";
    EXPECT_LT(seen.heard_frames, frames + kRate) << "and not long after";
    EXPECT_FALSE(SND_IsPlaying(channel)) << "the channel is free";
    // Mono data play on both sides, then silence.
    for (int f = 0; f < frames; f++) ASSERT_EQ(At(f, 0), MonoLeft(ref[f])) << f;
    // Starts at the frame count seen by the callback, so it covers everything mixed after the end
    // was reported.
    for (int f = seen.heard_frames; f < Frames(); f++) ASSERT_EQ(At(f, 0), 0) << f;
    // More updates after the end must not bring a second call.
    Run(10);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_TRUE(SND_Stream_Close(s));
}

TEST_F(StreamTest, HalvesAreWholeMixerBlocksAndTheBufferLengthIsChecked) {
    // 50 ms is the shortest length accepted; 49 is refused and reported as a bad parameter.
    EXPECT_FALSE(SND_Stream_SetBufferSize(49));
    EXPECT_EQ(SND_GetError(), SND_ERR_INVALID_PARAM);
    ASSERT_TRUE(SND_Stream_SetBufferSize(50));
    const std::string path = OggFile("half.ogg", sndtest::Tone(4000, 2, 100), 2);
    SND_STREAM* small = SND_Stream_Open(path.c_str(), SND_NORMAL, 0, 0);
    // The length is taken when a stream is opened, so this affects `big` and leaves `small` as it
    // is.
    ASSERT_TRUE(SND_Stream_SetBufferSize(1000));
    SND_STREAM* big = SND_Stream_Open(path.c_str(), SND_NORMAL, 0, 0);
    ASSERT_TRUE(small && big);
    EXPECT_EQ(SND_Stream_GetSample(small)->length, 2u * 2048) << "50 ms is less than one block, kept at two";
    // A half is the buffer time in frames, rounded down to whole blocks: 44100 becomes 43 x 1024 =
    // 44032, and the 2205 frames of 50 ms become 2048. The buffer sample holds two such halves.
    EXPECT_EQ(SND_Stream_GetSample(big)->length, 2u * 44032) << "1000 ms: 43 blocks of 1024 frames";
    EXPECT_STREQ(reinterpret_cast<const char*>(SND_Stream_GetSample(big)), path.c_str())
        << "the buffer sample's name starts its record";
    SND_Stream_Close(small);
    SND_Stream_Close(big);
}

TEST_F(StreamTest, PlayStopAndCloseKeepTheirContracts) {
    const std::string path = OggFile("contract.ogg", sndtest::Tone(8000, 2, 100), 2);
    SND_STREAM* s = SND_Stream_Open(path.c_str(), SND_NORMAL, 0, 0);
    ASSERT_NE(s, nullptr);
    const int a = SND_Stream_Play(-1, s);
    ASSERT_GE(a, 0);
    EXPECT_EQ(SND_Stream_Play(-1, s), a) << "already playing: the same channel, nothing new";
    EXPECT_EQ(SND_GetChannelsPlaying(), 1);
    Run(3);
    EXPECT_TRUE(SND_Stream_Stop(s));
    EXPECT_FALSE(SND_IsPlaying(a));
    // A stopped stream starts again from its beginning.
    const std::vector<int16_t> ref = sndtest::DecodeOgg(path);
    // Drops what was heard before the stop, so that frame 0 below is the first frame after the
    // restart.
    capture_.values.clear();
    ASSERT_GE(SND_Stream_Play(-1, s), 0);
    Run(1);
    for (int f = 0; f < kBlock; f++) ASSERT_EQ(At(f, 0), Mixed(ref[static_cast<size_t>(f) * 2])) << f;
    SND_Stream_Stop(s);
    EXPECT_EQ(SND_Stream_Play(-1, nullptr), -1) << "-1, not 0: 0 is a channel";
    EXPECT_EQ(SND_GetError(), SND_ERR_INVALID_PARAM);
    EXPECT_TRUE(SND_Stream_Close(s));
    EXPECT_FALSE(SND_Stream_Close(nullptr));
    EXPECT_EQ(SND_GetError(), SND_ERR_INVALID_PARAM);

    // Opens that fail say why.
    EXPECT_EQ(SND_Stream_Open((dir_ / "missing.ogg").c_str(), SND_NORMAL, 0, 0), nullptr);
    EXPECT_EQ(SND_GetError(), SND_ERR_FILE_NOTFOUND);
    const std::string junk = dir_ / "junk.bin";
    // The file exists and can be read but matches no known format, so the error must differ from
    // that of a missing file.
    sndtest::WriteBytes(junk, std::vector<unsigned char>(3000, 0x11));
    EXPECT_EQ(SND_Stream_Open(junk.c_str(), SND_NORMAL, 0, 0), nullptr);
    EXPECT_EQ(SND_GetError(), SND_ERR_FILE_FORMAT);
    const std::string six = OggFile("six.ogg", sndtest::Tone(4000, 6, 100), 6);
    EXPECT_EQ(SND_Stream_Open(six.c_str(), SND_NORMAL, 0, 0), nullptr) << "6 channels";
    EXPECT_EQ(SND_GetError(), SND_ERR_FILE_FORMAT);
    // "file://" is a file; a stereo file asked for as a hardware 3D sound cannot play.
    SND_STREAM* f = SND_Stream_Open(("file://" + path).c_str(), SND_NORMAL, 0, 0);
    EXPECT_NE(f, nullptr);
    SND_Stream_Close(f);
    EXPECT_EQ(SND_Stream_Open(path.c_str(), SND_16BITS | SND_HW3D, 0, 0), nullptr);
    EXPECT_EQ(SND_GetError(), SND_ERR_INVALID_PARAM);
}

TEST_F(StreamTest, OggCommentsNameTheBufferSampleAndAreTags) {
    const std::string path = OggFile("named.ogg", sndtest::Tone(4000, 1, 100), 1, 22050,
                                     {"ARTIST=Zibro Band", "TITLE=Menu Theme", "nocomment"});
    SND_STREAM* s = SND_Stream_Open(path.c_str(), SND_NORMAL, 0, 0);
    ASSERT_NE(s, nullptr);
    // Artist and title are joined with " - " and take the place of the path, which names the
    // buffer sample when a file has no such comments.
    EXPECT_STREQ(reinterpret_cast<const char*>(SND_Stream_GetSample(s)), "Zibro Band - Menu Theme");
    int count = 0;
    ASSERT_TRUE(SND_Stream_GetNumTagFields(s, &count));
    EXPECT_EQ(count, 2) << "a comment without '=' is no tag";
    void* value = nullptr;
    int length = 0;
    ASSERT_TRUE(SND_Stream_FindTagField(s, SND_TAG_VORBISCOMMENT, "TITLE", &value, &length));
    // The text is built from the returned length and so does not depend on a terminating zero.
    EXPECT_EQ(std::string(static_cast<char*>(value), static_cast<size_t>(length)), "Menu Theme");
    EXPECT_FALSE(SND_Stream_FindTagField(s, SND_TAG_VORBISCOMMENT, "title", &value, &length)) << "exact names";
    // A failed search also clears the value, so the pointer from the search before it cannot be
    // mistaken for a result.
    EXPECT_EQ(value, nullptr);
    int type = -1;
    char* name = nullptr;
    ASSERT_TRUE(SND_Stream_GetTagField(s, 0, &type, &name, &value, &length));
    EXPECT_EQ(type, SND_TAG_VORBISCOMMENT);
    EXPECT_STREQ(name, "ARTIST");
    // Fields count from 0, so with two tags index 2 is the first one refused.
    EXPECT_FALSE(SND_Stream_GetTagField(s, 2, &type, &name, &value, &length));
    // 4,000,000 / 22050 is 181.4, cut to 181 ms. The file's own rate counts here, not the mixing
    // rate.
    EXPECT_EQ(SND_Stream_GetLengthMs(s), (4000 * 1000) / 22050);
    SND_Stream_Close(s);
}

TEST_F(StreamTest, ForceMonoMixesDownAndStreamDspUnitsSeeEachHalf) {
    const int frames = 6000;
    const std::string path = OggFile("down.ogg", sndtest::Tone(frames, 2, 80), 2);
    const std::vector<int16_t> ref = sndtest::DecodeOgg(path);
    SND_STREAM* s = SND_Stream_Open(path.c_str(), SND_16BITS | SND_SIGNED | SND_FORCEMONO, 0, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SND_Stream_GetSample(s)->mode & SND_MONO, SND_MONO);
    struct Seen {
        int calls = 0;
        int length = 0;
    } seen;
    SND_DSPUNIT* unit = SND_Stream_CreateDSP(
        s,
        [](void* original, void* current, int length, void* user) -> void* {
            Seen* seen = static_cast<Seen*>(user);
            seen->calls++;
            seen->length = length;
            // Hands the buffer on unchanged, so the audio checks below still hold with the unit in
            // the chain. With no other unit before it, both pointers are expected to be the same.
            return original == current ? current : nullptr;
        },
        10, &seen);
    ASSERT_NE(unit, nullptr);
    SND_DSP_SetActive(unit, 1);
    // Opening filled the first half before the unit existed. Seeking to the start decodes that
    // half again, this time with the unit active, and the count of 1 shows that a seek fills one
    // half and not both.
    ASSERT_TRUE(SND_Stream_SetPCMPosition(s, 0));  // refills the first half through the unit
    EXPECT_EQ(seen.calls, 1);
    // 400 ms at 44100 Hz is 17640 frames, and 17 whole blocks of 1024 make 17408.
    EXPECT_EQ(seen.length, 17408) << "half the buffer sample: 400 ms in whole blocks";
    capture_.values.clear();
    SND_Stream_Play(-1, s);
    Run(5);
    for (int f = 0; f < frames && f < 5 * kBlock; f++) {
        // The mix-down is (L + R) >> 1 on the decoded values; the result then plays as a mono
        // channel at the centre, hence MonoLeft below.
        const int16_t mono =
            static_cast<int16_t>((ref[static_cast<size_t>(f) * 2] + ref[static_cast<size_t>(f) * 2 + 1]) >> 1);
        ASSERT_EQ(At(f, 0), MonoLeft(mono)) << f;
    }
    SND_Stream_Close(s);

    // The same file from a memory image plays the same.
    Bytes image = sndtest::EncodeOgg(sndtest::Tone(frames, 2, 80), 2, kRate);
    SND_STREAM* m = SND_Stream_Open(reinterpret_cast<const char*>(image.data()), SND_NORMAL | SND_LOADMEMORY, 0,
                                    static_cast<int>(image.size()));
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(SND_Stream_GetSample(m)), "") << "a memory image has no name";
    capture_.values.clear();
    SND_Stream_Play(-1, m);
    Run(2);
    // Without SND_FORCEMONO the image stays stereo, so the right channel is compared through
    // Mixed. The image was encoded from the same tone as the file, which lets `ref` serve again.
    for (int f = 0; f < 2 * kBlock; f++) ASSERT_EQ(At(f, 1), Mixed(ref[static_cast<size_t>(f) * 2 + 1])) << f;
    SND_Stream_Close(m);
}

// ---- positioning and sync points ------------------------------------------------------------------------

TEST_F(StreamTest, SeeksLandOnTheReferenceSample) {
    const int frames = 20000;
    const std::string path = OggFile("seek.ogg", sndtest::Tone(frames, 2, 97, 9000), 2);
    const std::vector<int16_t> ref = sndtest::DecodeOgg(path);
    struct Case {
        const char* what;
        int unit;  // 1 ms, 2 samples
        int value;
        // For the millisecond case this is 250 * 44100 / 1000 = 11025.
        int first;  // the first reference frame heard
    } cases[] = {{"samples", 2, 12345, 12345}, {"milliseconds", 1, 250, 250 * kRate / 1000}, {"start", 2, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SND_STREAM* s = SND_Stream_Open(path.c_str(), SND_NORMAL, 0, 0);
        ASSERT_NE(s, nullptr);
        // The seek is made before the stream has ever played, and the play after it must not go
        // back to the start.
        ASSERT_TRUE(c.unit == 1 ? SND_Stream_SetTime(s, c.value) : SND_Stream_SetPCMPosition(s, c.value));
        capture_.values.clear();
        const int channel = SND_Stream_Play(-1, s);
        // The first play after a seek starts where the seek went.
        ASSERT_GE(channel, 0);
        Run(4);
        for (int f = 0; f < 4 * kBlock && c.first + f < frames; f++)
            ASSERT_EQ(At(f, 1), Mixed(ref[static_cast<size_t>(c.first + f) * 2 + 1])) << f;
        const int heard = SND_Stream_GetTime(s);
        // After four blocks the listener is taken to be about three blocks on. For the sample case
        // that is (12345 + 3072) * 1000 / 44100 = 349 ms; the 30 ms allowed is a little more than
        // one block of 23 ms.
        EXPECT_NEAR(heard, (c.first + 3 * kBlock) * 1000 / kRate, 30);
        SND_Stream_Close(s);
    }
}

TEST_F(StreamTest, PositionsOfAPcmStreamAreBytesOfItsData) {
    // Sample i holds i - 15000, so no two samples are equal and a start that is off by one sample
    // is seen.
    std::vector<int16_t> ramp = sndtest::Ramp16(30000, 1, -15000);
    const std::string path = dir_ / "ramp.wav";
    sndtest::WriteBytes(path, sndtest::PcmWav(1, kRate, 16, sndtest::Pcm16(ramp)));
    SND_STREAM* s = SND_Stream_Open(path.c_str(), SND_NORMAL, 0, 0);
    ASSERT_NE(s, nullptr);
    // Lengths and positions of this stream are in bytes: 30000 samples of 2 bytes. Valid positions
    // are 0 to 59999.
    EXPECT_EQ(SND_Stream_GetLength(s), 60000);
    EXPECT_FALSE(SND_Stream_SetPosition(s, 60000)) << "the data length is past the end";
    EXPECT_EQ(SND_GetError(), SND_ERR_INVALID_PARAM);
    ASSERT_TRUE(SND_Stream_SetPosition(s, 20001));
    EXPECT_EQ(SND_Stream_GetTime(s), 10000 * 1000 / kRate) << "an odd byte rounds down to a whole sample";
    capture_.values.clear();
    SND_Stream_Play(-1, s);
    Run(2);
    // Byte 20001 is rounded down to 20000, which is sample 10000, so that is the first one heard.
    for (int f = 0; f < 2 * kBlock; f++) ASSERT_EQ(At(f, 0), MonoLeft(ramp[10000 + f])) << f;
    // The position follows the filling of the buffer and the time follows the listener. Two blocks
    // on, the listener is at byte 24096, while at least a half of 17408 frames has already been
    // read.
    EXPECT_GT(SND_Stream_GetPosition(s), 20000u + 2 * kBlock * 2) << "the file is read ahead of the listener";
    EXPECT_FALSE(SND_Stream_SetLoopPoints(s, 100, 200)) << "not while playing";
    SND_Stream_Stop(s);
    // Stream loop points are given in samples, not in bytes, and are accepted once the stream is
    // stopped.
    EXPECT_TRUE(SND_Stream_SetLoopPoints(s, 1000, 5999));
    EXPECT_FALSE(SND_Stream_SetLoopPoints(s, 5000, 5000));
    // The last sample is 29999, so an end of 30000 is refused here and not clamped, unlike the
    // loop points of a sample.
    EXPECT_FALSE(SND_Stream_SetLoopPoints(s, 1000, 30000)) << "past the end";
    SND_Stream_Close(s);
}

TEST_F(StreamTest, LoopPointsAndCountsBoundThePlay) {
    std::vector<int16_t> ramp = sndtest::Ramp16(20000, 1, -10000);
    const std::string path = dir_ / "loop.wav";
    sndtest::WriteBytes(path, sndtest::PcmWav(1, kRate, 16, sndtest::Pcm16(ramp)));
    SND_STREAM* s = SND_Stream_Open(path.c_str(), SND_NORMAL, 0, 0);
    ASSERT_NE(s, nullptr);
    SND_Stream_SetMode(s, SND_LOOP_NORMAL);
    // The end is exclusive here: sample 2999 is the last of the loop and 3000 is first heard after
    // the final pass. SND_Sample_SetLoopPoints takes an inclusive end.
    ASSERT_TRUE(SND_Stream_SetLoopPoints(s, 2000, 3000));
    // The count is the number of jumps back, so with 2 the loop range is heard three times in all.
    ASSERT_TRUE(SND_Stream_SetLoopCount(s, 2));
    int ends = 0;
    // Counts calls, to show that jumping back to the loop start does not count as an end.
    SND_Stream_SetEndCallback(
        s, [](SND_STREAM*, void*, int, void* n) { return ++*static_cast<int*>(n); }, &ends);
    capture_.values.clear();
    SND_Stream_Play(-1, s);
    // The expected output is 3000 + 2 x 1000 + 17000 = 22000 samples; 30 blocks give 30720, enough
    // for the end to be heard as well.
    Run(30);
    // The data up to the loop end, then twice more from the loop start,
    // then the rest of the file.
    std::vector<int16_t> want(ramp.begin(), ramp.begin() + 3000);
    for (int k = 0; k < 2; k++) want.insert(want.end(), ramp.begin() + 2000, ramp.begin() + 3000);
    want.insert(want.end(), ramp.begin() + 3000, ramp.end());
    for (size_t f = 0; f < want.size(); f++) ASSERT_EQ(At(static_cast<int>(f), 0), MonoLeft(want[f])) << f;
    EXPECT_EQ(ends, 1);
    SND_Stream_Close(s);
}

// One sync callback as it was seen. The name is copied into a string, so the checks after the run
// do not depend on the pointer passed to the callback.
struct Fired {
    std::string name;
    int offset;
    int frames;  // captured before the callback
};

TEST_F(StreamTest, SyncPointsFireAtTheirSampleOnEveryPass) {
    // Shorter than a 17408-frame half, so one fill runs across the loop end and holds points from
    // two passes.
    const int frames = 12000;
    const std::string path = OggFile("sync.ogg", sndtest::Tone(frames, 2, 100), 2);
    SND_STREAM* s = SND_Stream_Open(path.c_str(), SND_NORMAL, 0, 0);
    ASSERT_NE(s, nullptr);
    SND_Stream_SetMode(s, SND_LOOP_NORMAL);
    struct Ctx {
        std::vector<Fired> fired;
        Capture* capture;
    } ctx{{}, &capture_};
    ASSERT_TRUE(SND_Stream_SetSyncCallback(
        s,
        [](SND_STREAM*, void* name, int offset, void* user) {
            Ctx* c = static_cast<Ctx*>(user);
            c->fired.push_back(
                {static_cast<const char*>(name), offset, static_cast<int>(c->capture->values.size() / 2)});
            return 1;
        },
        &ctx));
    // Points are added out of order; the list keeps them sorted by offset, and the firing order
    // below follows the list.
    ASSERT_NE(SND_Stream_AddSyncPoint(s, 5000, "b"), nullptr);
    ASSERT_NE(SND_Stream_AddSyncPoint(s, 1500, "a"), nullptr);
    ASSERT_NE(SND_Stream_AddSyncPoint(s, 5000, "b2"), nullptr);
    SND_SYNCPOINT* gone = SND_Stream_AddSyncPoint(s, 9000, "gone");
    // Offsets stop at frames - 1, so a point at the file's length is refused and does not count
    // among the four.
    EXPECT_EQ(SND_Stream_AddSyncPoint(s, frames, "past"), nullptr);
    EXPECT_EQ(SND_Stream_GetNumSyncPoints(s), 4);
    unsigned int offset = 0;
    // Sync points are numbered from 1: 1 is "a", 2 is "b2". Hence 0 and 5 give null while four
    // points exist.
    EXPECT_STREQ(SND_Stream_GetSyncPointInfo(SND_Stream_GetSyncPoint(s, 2), &offset), "b2")
        << "the one added later comes first among equals";
    EXPECT_EQ(offset, 5000u);
    EXPECT_EQ(SND_Stream_GetSyncPoint(s, 0), nullptr);
    EXPECT_EQ(SND_Stream_GetSyncPoint(s, 5), nullptr);
    // Deleted before playing, so "gone" must not turn up between "b" and the next "a".
    ASSERT_TRUE(SND_Stream_DeleteSyncPoint(gone));
    capture_.values.clear();
    SND_Stream_Play(-1, s);
    Run((2 * frames + 6000) / kBlock);
    const char* order[] = {"a", "b2", "b", "a", "b2", "b"};
    // The run reaches into a third pass, so more than six calls may have come; the first six are
    // the ones compared.
    ASSERT_GE(ctx.fired.size(), 6u);
    for (size_t i = 0; i < 6; i++) {
        EXPECT_EQ(ctx.fired[i].name, order[i]) << i;
        const int pass = static_cast<int>(i / 3);
        // Where the point falls in the capture: the fourth call is "a" on the second pass, 12000 +
        // 1500 = 13500.
        const int at = pass * frames + ctx.fired[i].offset;
        // Fired once the point has been heard, within the output's latency.
        EXPECT_GE(ctx.fired[i].frames, at) << i;
        // Three blocks are 3072 frames, the most that a call may come after its point.
        EXPECT_LE(ctx.fired[i].frames, at + 3 * kBlock) << i;
    }
    SND_Stream_Close(s);
}

// ---- user streams ------------------------------------------------------------------------------------------

TEST_F(StreamTest, AUserStreamPlaysWhatItsCallbackWrites) {
    // The generator's state, passed as the user pointer: the next value to write and the number of
    // calls so far.
    struct Gen {
        int next = 0;
        int calls = 0;
    } gen;
    SND_STREAM* s = SND_Stream_Create(
        [](SND_STREAM*, void* buffer, int length, void* user) {
            Gen* g = static_cast<Gen*>(user);
            int16_t* v = static_cast<int16_t*>(buffer);
            // `length` is in bytes, so half of it is the count of 16-bit values. The counter runs
            // on between calls, so a lost or repeated buffer would break the sequence 0, 1, 2 and
            // so on.
            for (int i = 0; i < length / 2; i++) v[i] = static_cast<int16_t>(g->next++ % 20000);
            // The first four calls return 1 to go on; the fifth returns 0.
            return ++g->calls < 5 ? 1 : 0;
        },
        8192, SND_16BITS | SND_MONO | SND_SIGNED, kRate, &gen);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SND_Stream_GetOpenState(s), 0);
    // A return of 0 could also be a real time, so the error code is what tells the two apart.
    EXPECT_EQ(SND_Stream_GetTime(s), 0) << "no position table";
    EXPECT_EQ(SND_GetError(), SND_ERR_INVALID_PARAM);
    const int channel = SND_Stream_Play(-1, s);
    ASSERT_GE(channel, 0);
    Run(8);
    // The values count up from 0 and do not wrap before 20000, so in these 8192 frames the source
    // value equals the frame number.
    for (int f = 0; f < 8 * kBlock; f++) ASSERT_EQ(At(f, 0), MonoLeft(static_cast<int16_t>(f))) << f;
    Run(6);
    EXPECT_EQ(gen.calls, 5);
    EXPECT_FALSE(SND_IsPlaying(channel)) << "a callback that returns 0 ends the stream";
    SND_Stream_Close(s);
}

// ---- the non-blocking loader --------------------------------------------------------------------------

bool WaitFor(const std::function<bool()>& done) {
    // Polls every 5 ms, about 10 seconds at most, so a hang ends in a failed check and not in a
    // stuck test run.
    for (int i = 0; i < 2000; i++) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last try, for a condition that came true during the final sleep.
    return done();
}

// The loader serves its queue in order. A FIFO that nobody writes yet holds it
// on its first request, so the opens queued behind it stay queued until
// Release, however the threads are scheduled.
class LoaderGate {
public:
    explicit LoaderGate(const std::string& path) : path_(path) {
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        // Returns at once with a record; the loader thread then blocks in its open of the FIFO
        // until somebody opens the other end for writing.
        stream_ = SND_Stream_Open(path.c_str(), SND_NORMAL | SND_NONBLOCKING, 0, 0);
        EXPECT_NE(stream_, nullptr);
    }
    // Frees the loader even when an ASSERT leaves the test early; it would otherwise stay blocked
    // on the FIFO.
    ~LoaderGate() { Release(); }
    void Release() {
        // Makes a second call do nothing, so a test can release the gate itself and the destructor
        // can still call this.
        if (!stream_) return;
        int fd = -1;
        // Fails with ENXIO until the loader sits in its open of the FIFO.
        WaitFor([&] { return (fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; });
        // Closing without writing gives the reader an end of file, so the loader gives up on this
        // request and goes on with the next.
        if (fd >= 0) close(fd);
        // A queued open cannot be closed, so the state has to leave -2 before SND_Stream_Close.
        EXPECT_TRUE(WaitFor([&] { return SND_Stream_GetOpenState(stream_) != -2; }));
        SND_Stream_Close(stream_);
        stream_ = nullptr;
    }

private:
    std::string path_;
    SND_STREAM* stream_ = nullptr;
};

TEST_F(StreamTest, NonBlockingOpensFinishOnTheLoader) {
    // Static, so the lambda can use them without a capture and still be passed as a plain
    // callback; atomic, because the loader thread writes them while the test reads them.
    static std::atomic<int> calls, state_seen;
    auto counter = [](SND_STREAM* s, void*, int, void*) {
        // Stored before `calls` is raised, so once the test sees the count go up, the state is
        // there to be read.
        state_seen = SND_Stream_GetOpenState(s);  // the outcome is known inside the callback
        calls++;
        return 1;
    };
    const std::string missing_name = dir_ / "nothing.ogg";

    // A callback given while the open is queued hears its end once, from the loader.
    calls = 0;
    // A value that is not among the states checked here, so a callback that never ran cannot pass
    // for one that did.
    state_seen = 99;
    // Must be set up before the open below, so that the loader is already held when that request
    // is queued.
    LoaderGate gate(dir_ / "gate1");
    SND_STREAM* missing = SND_Stream_Open(missing_name.c_str(), SND_NORMAL | SND_NONBLOCKING, 0, 0);
    ASSERT_NE(missing, nullptr) << "a record at once";
    EXPECT_EQ(SND_Stream_GetOpenState(missing), -2);
    // Set while the gate still holds the loader, so the open cannot have ended yet and the call
    // has to come from the loader.
    SND_Stream_SetEndCallback(missing, counter, nullptr);
    gate.Release();
    ASSERT_TRUE(WaitFor([&] { return SND_Stream_GetOpenState(missing) != -2; }));
    // -3 is the state of an open that has failed, -2 of one still waiting, and 0 of a stream that
    // is ready.
    EXPECT_EQ(SND_Stream_GetOpenState(missing), -3);
    // Waited for separately, because the state changes before the callback has run.
    EXPECT_TRUE(WaitFor([&] { return calls.load() == 1; }));
    EXPECT_EQ(state_seen.load(), -3);
    EXPECT_EQ(SND_Stream_Play(-1, missing), -1);
    SND_Stream_SetEndCallback(missing, counter, nullptr);
    EXPECT_EQ(calls.load(), 1) << "told once only";
    EXPECT_TRUE(SND_Stream_Close(missing));

    // A callback given after the open has ended, unheard, is told at once.
    calls = 0;
    state_seen = 99;
    missing = SND_Stream_Open(missing_name.c_str(), SND_NORMAL | SND_NONBLOCKING, 0, 0);
    ASSERT_NE(missing, nullptr);
    ASSERT_TRUE(WaitFor([&] { return SND_Stream_GetOpenState(missing) != -2; }));
    SND_Stream_SetEndCallback(missing, counter, nullptr);
    // Checked without waiting: the call is made inside SND_Stream_SetEndCallback, on the test's
    // own thread.
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(state_seen.load(), -3);
    SND_Stream_SetEndCallback(missing, counter, nullptr);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_TRUE(SND_Stream_Close(missing));

    // A sub-stream chosen while the open is queued is applied after it.
    BankSample first = sndtest::Pcm16Sample(sndtest::Ramp16(3000, 2));
    BankSample second = sndtest::Pcm16Sample(sndtest::Ramp16(5000, -3));
    first.name = "first";
    second.name = "second";
    const std::string bank = dir_ / "bank.sbk";
    sndtest::WriteBytes(bank, sndtest::Bank({first, second}));
    LoaderGate gate2(dir_ / "gate2");
    SND_STREAM* s = SND_Stream_Open(bank.c_str(), SND_NORMAL | SND_NONBLOCKING, 0, 0);
    ASSERT_NE(s, nullptr);
    // Accepted before the bank has been read, when the number of its sub-streams is not yet known.
    // The length further down shows that the choice was kept: 5000 samples x 2 bytes is the second
    // sample.
    EXPECT_TRUE(SND_Stream_SetSubStream(s, 1));
    EXPECT_FALSE(SND_Stream_Close(s)) << "a queued open cannot be closed";
    gate2.Release();
    ASSERT_TRUE(WaitFor([&] { return SND_Stream_GetOpenState(s) == 0; }));
    EXPECT_STREQ(reinterpret_cast<const char*>(SND_Stream_GetSample(s)), "second");
    EXPECT_EQ(SND_Stream_GetLength(s), 10000);
    EXPECT_EQ(SND_Stream_GetNumSubStreams(s), 2);
    SND_Stream_Close(s);
}

TEST_F(StreamTest, SubStreamsAndSentencesOfABank) {
    std::vector<BankSample> samples;
    std::vector<std::vector<int16_t>> data;
    for (int i = 0; i < 3; i++) {
        // The parts have 2000, 3000 and 4000 samples starting at -12000, -4000 and 4000. Their
        // value ranges do not overlap, so a part played out of turn is seen at once.
        data.push_back(sndtest::Ramp16(2000 + 1000 * i, 1, i * 8000 - 12000));
        samples.push_back(sndtest::Pcm16Sample(data.back()));
        samples.back().frequency = kRate;
        samples.back().name = "part" + std::to_string(i);
    }
    samples[1].sync = {{100, "inside"}};
    const std::string bank = dir_ / "parts.sbk";
    sndtest::WriteBytes(bank, sndtest::Bank(samples));
    SND_STREAM* s = SND_Stream_Open(bank.c_str(), SND_NORMAL, 0, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SND_Stream_GetNumSubStreams(s), 3);
    // Sub-streams count from 0, so 3 is one past the last.
    EXPECT_FALSE(SND_Stream_SetSubStream(s, 3));
    ASSERT_TRUE(SND_Stream_SetSubStream(s, 1));
    EXPECT_EQ(SND_Stream_GetNumSyncPoints(s), 1) << "the sub-stream's own points";
    EXPECT_EQ(SND_Stream_GetLengthMs(s), (3000 * 1000 + 999) / kRate);

    const int sentence[] = {2, 0, 1};
    ASSERT_TRUE(SND_Stream_SetSubStreamSentence(s, sentence, 3));
    // Each part is rounded to milliseconds before adding: 90 + 45 + 68 = 203. Rounding the 9000
    // samples as a whole would give 204.
    EXPECT_EQ(SND_Stream_GetLengthMs(s),
              (4000 * 1000 + 999) / kRate + (2000 * 1000 + 999) / kRate + (3000 * 1000 + 999) / kRate);
    // With the loop off the sentence is played once, which the check for silence after it relies
    // on.
    SND_Stream_SetMode(s, SND_LOOP_OFF);
    capture_.values.clear();
    SND_Stream_Play(-1, s);
    // The sentence has 9000 samples and 12 blocks make 12288, so there is silence left to check.
    Run(12);
    std::vector<int16_t> want;
    for (int i : sentence) want.insert(want.end(), data[i].begin(), data[i].end());
    for (size_t f = 0; f < want.size(); f++) ASSERT_EQ(At(static_cast<int>(f), 0), MonoLeft(want[f])) << f;
    for (int f = static_cast<int>(want.size()); f < Frames(); f++) ASSERT_EQ(At(f, 0), 0) << "then silence";
    EXPECT_FALSE(SND_Stream_SetSubStreamSentence(nullptr, sentence, 3));
    const int bad[] = {0, 7};
    SND_Stream_Stop(s);
    // One index that the bank does not have makes the whole list fail, although 0 is valid.
    EXPECT_FALSE(SND_Stream_SetSubStreamSentence(s, bad, 2));
    SND_Stream_Close(s);
}

// ---- CD tracks ----------------------------------------------------------------------------------------------

TEST_F(StreamTest, CdTracksPlayFromTheCdFolderAndWrapToTrackZero) {
    // Clears any value from the surrounding environment, so that the first play really finds no
    // folder.
    unsetenv("ZIBRO_CD_FOLDER");
    EXPECT_FALSE(SND_CD_Play(0, 1)) << "no CD";
    // Set after a failed play, which shows that the folder is looked up again on a later call and
    // not fixed at the start.
    setenv("ZIBRO_CD_FOLDER", dir_.path().c_str(), 1);
    std::vector<std::vector<int16_t>> tracks;
    for (int t = 0; t < 3; t++) {
        // Each track gets different tone settings, so the check of the first 3000 frames can tell
        // track 2 from the others.
        tracks.push_back(sndtest::Tone(3000, 2, 60 + 10 * t, 4000 + 2000 * t));
        Bytes file;
        file.zeros(64);  // the header
        // The audio starts after the 64 header bytes; the first captured frame must match the tone
        // and not the header's zeros.
        file.append(sndtest::Pcm16(tracks.back()));
        char name[32];
        std::snprintf(name, sizeof(name), "Track %02d.cdda", t);
        sndtest::WriteBytes(dir_ / name, file);
    }
    ASSERT_TRUE(SND_CD_CountTracks(0));
    EXPECT_TRUE(SND_CD_SetPlayMode(0, 0)) << "before a track: only the mode is kept";
    capture_.values.clear();
    // Starts at the last of tracks 0 to 2, so the first change of track already has to wrap.
    ASSERT_TRUE(SND_CD_Play(0, 2));
    // Each track plays to its end, then the next: after the last, track 0.
    std::vector<int> order{SND_CD_GetTrack(0)};
    // Stops after four entries or 40 updates, so a track that never ends cannot hang the test.
    for (int i = 0; i < 40 && order.size() < 4; i++) {
        SND_Update();
        // Notes a track when it changes; many updates pass within one track.
        if (SND_CD_GetTrack(0) != order.back()) order.push_back(SND_CD_GetTrack(0));
    }
    EXPECT_EQ(order, (std::vector<int>{2, 0, 1, 2}));
    // Track 2's frames came first, stereo, at full volume.
    for (int f = 0; f < 3000; f++) ASSERT_EQ(At(f, 1), Mixed(tracks[2][static_cast<size_t>(f) * 2 + 1])) << f;
    EXPECT_TRUE(SND_CD_SetVolume(0, 100));
    EXPECT_EQ(SND_CD_GetVolume(0), 100);
    EXPECT_TRUE(SND_CD_SetPaused(0, 1));
    EXPECT_EQ(SND_CD_GetPaused(0), 1);
    EXPECT_TRUE(SND_CD_Stop(0));
    // After the stop no track is open, so there is nothing to seek in and the call reports
    // failure.
    EXPECT_EQ(SND_CD_SetTrackTime(0, 10), 0) << "no track";
    unsetenv("ZIBRO_CD_FOLDER");
}

// ---- with the real threads ---------------------------------------------------------------------------------

TEST(StreamThreads, TheStreamerFillsWhileTheMixerPlays) {
    // A folder of its own, as this test has no fixture. It also opens and closes the library
    // itself, because the output here must run on the library's threads and not on SND_Update.
    TempDir dir("snd-thread");
    const std::string path = dir / "thread.ogg";
    sndtest::WriteBytes(path, sndtest::EncodeOgg(sndtest::Tone(9000, 2, 100), 2, kRate));
    ASSERT_TRUE(SND_SetOutput(SND_OUTPUT_NOSOUND));
    ASSERT_TRUE(SND_Init(kRate, 8, 0));
    ASSERT_TRUE(SND_Stream_SetBufferSize(100));
    SND_STREAM* s = SND_Stream_Open(path.c_str(), SND_NORMAL, 0, 0);
    ASSERT_NE(s, nullptr);
    SND_Stream_SetMode(s, SND_LOOP_NORMAL);
    // Atomic, because the callback does not run on the test's thread.
    std::atomic<int> synced{0};
    SND_Stream_SetSyncCallback(
        s, [](SND_STREAM*, void*, int, void* n) { return ++*static_cast<std::atomic<int>*>(n); }, &synced);
    SND_Stream_AddSyncPoint(s, 10, "start");
    const int channel = SND_Stream_Play(-1, s);
    ASSERT_GE(channel, 0);
    const int before = SND_Stream_GetTime(s);
    // The file lasts 9000 / 44100 s, about 204 ms, so the wait covers two passes and part of a
    // third.
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    EXPECT_TRUE(SND_IsPlaying(channel));
    EXPECT_NE(SND_Stream_GetTime(s), before) << "the listener moves on";
    EXPECT_GE(synced.load(), 1) << "the point fired (and again on each loop)";
    // Changes while the streamer fills.
    ASSERT_TRUE(SND_Stream_SetTime(s, 100));
    // Mode, loop count and position are changed while the stream is playing. The calls have to
    // succeed next to a streamer that is filling the same buffer; what is heard afterwards is not
    // compared.
    ASSERT_TRUE(SND_Stream_SetMode(s, SND_LOOP_OFF));
    ASSERT_TRUE(SND_Stream_SetLoopCount(s, 2));
    ASSERT_TRUE(SND_Stream_SetMode(s, SND_LOOP_NORMAL));
    ASSERT_TRUE(SND_Stream_SetPosition(s, 4000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(SND_Stream_Close(s));

    // CD tracks end and follow each other on the streamer.
    std::vector<unsigned char> track(64 + 2000 * 4, 0);
    // Everything after the 64-byte header gets varying values, so the tracks are not silent.
    for (size_t i = 64; i < track.size(); i++) track[i] = static_cast<unsigned char>(i * 7);
    sndtest::WriteBytes(dir / "Track 01.cdda", track);
    sndtest::WriteBytes(dir / "Track 02.cdda", track);
    setenv("ZIBRO_CD_FOLDER", dir.path().c_str(), 1);
    SND_CD_SetPlayMode(0, 0);
    ASSERT_TRUE(SND_CD_Play(0, 1));
    // A track of 2000 frames lasts about 45 ms; waiting up to 600 ms leaves room for slow
    // scheduling.
    for (int i = 0; i < 60 && SND_CD_GetTrack(0) == 1; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(SND_CD_GetTrack(0), 1) << "the next track followed";
    SND_CD_SetPlayMode(0, 2);
    SND_CD_GetTrackTime(0);
    EXPECT_TRUE(SND_CD_Stop(0));
    unsetenv("ZIBRO_CD_FOLDER");
    SND_Close();
    // Puts back the 400 ms that the other tests expect, since this test does not have the
    // fixture's TearDown.
    SND_Stream_SetBufferSize(400);
}

}  // namespace
