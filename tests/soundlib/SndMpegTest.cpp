// The MPEG file glue: finding the first frame behind junk and wrappers, the
// frame scan of accurate mode, and where a seek starts decoding. The frames
// here are real headers with silent bodies; what a body decodes to is the
// decoder's business.
#include <string>
#include <vector>

#include "SndTestSupport.h"
#include "core/snd_sample.h"
#include "stream/snd_stream.h"
#include "support/TempDir.h"
#include "system/system_file.h"

namespace {

using sndtest::Bytes;

// MPEG-1 Layer III at 44.1 kHz: 128 kbit/s frames are 417 bytes, 64 kbit/s
// frames 208.
Bytes Frame(int kbps = 128, bool stereo = true) {
    Bytes f;
    f.u8(0xFF);
    f.u8(0xFB);
    f.u8(kbps == 128 ? 0x90 : 0x50);
    f.u8(stereo ? 0x00 : 0xC0);
    f.zeros(static_cast<size_t>(kbps * 144000 / 44100 - 4));
    return f;
}

Bytes Frames(int n, int kbps = 128) {
    Bytes b;
    for (int i = 0; i < n; i++) b.append(Frame(kbps));
    return b;
}

class MpegTest : public sndtest::LibraryTest {
protected:
    SND_STREAM* Open(const Bytes& bytes, unsigned int mode = SND_NORMAL) {
        const std::string path = dir_ / "file.mp3";
        sndtest::WriteBytes(path, bytes);
        return SND_Stream_Open(path.c_str(), mode, 0, 0);
    }
    TempDir dir_{"snd-mpeg"};
};

TEST_F(MpegTest, TheFirstFrameIsFoundBehindJunk) {
    Bytes stray(1000, 0x11);
    stray[100] = 0xFF;  // a header whose frame is not followed by another
    stray[101] = 0xFB;
    stray[102] = 0x90;
    stray[103] = 0x00;
    struct Case {
        const char* what;
        Bytes junk;
        bool opens;
    } cases[] = {
        {"no junk", {}, true},
        {"1000 bytes of junk", Bytes(1000, 0), true},
        {"a stray header in the junk", stray, true},
        {"more junk than a search run", Bytes(5000, 0x22), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = c.junk;
        file.append(Frames(20));
        SND_STREAM* s = Open(file);
        ASSERT_EQ(s != nullptr, c.opens);
        if (!s) {
            EXPECT_EQ(SND_GetError(), SND_ERR_FILE_FORMAT);
            continue;
        }
        EXPECT_EQ(SND_Stream_GetLength(s), 20 * 417) << "the data start at the first real frame";
        EXPECT_EQ(SND_Stream_GetMode(s) & (SND_STEREO | SND_16BITS), SND_STEREO | SND_16BITS);
        EXPECT_EQ(SND_Stream_GetSample(s)->mode & SND_STEREO, SND_STEREO);
        SND_Stream_Close(s);
    }
    // One frame and the end of the file: found.
    SND_STREAM* one = Open(Frame(128, false));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(SND_Stream_GetMode(one) & SND_MONO, SND_MONO);
    SND_Stream_Close(one);
}

TEST_F(MpegTest, AccurateModeCountsFramesWhereTheEstimateTrustsTheFirst) {
    Bytes vbr = Frame(128);
    vbr.append(Frames(19, 64));
    SND_STREAM* estimate = Open(vbr);
    SND_STREAM* exact = Open(vbr, SND_NORMAL | SND_MPEGACCURATE);
    ASSERT_TRUE(estimate && exact);
    EXPECT_EQ(SND_Stream_GetLengthMs(exact), 20 * 1152 * 1000 / 44100);
    // The first frame's size over the whole data: 4369 bytes / 418 bytes a frame.
    EXPECT_EQ(SND_Stream_GetLengthMs(estimate), static_cast<int>(4369LL * 4608 / 418 / 4 * 1000 / 44100));
    SND_Stream_Close(estimate);
    SND_Stream_Close(exact);
}

TEST_F(MpegTest, AWaveWrapperSaysWhetherItIsMpeg) {
    for (unsigned tag : {0x55u, 0x50u, 1u}) {
        SCOPED_TRACE(tag);
        Bytes fmt = sndtest::FmtBody(tag, 2, 44100, tag == 1 ? 16 : 0, tag == 1 ? 4 : 1);
        Bytes file = sndtest::Riff({sndtest::Chunk("fmt ", fmt), sndtest::Chunk("data", Frames(10))});
        SND_STREAM* s = Open(file);
        ASSERT_NE(s, nullptr);
        if (tag == 1)
            EXPECT_EQ(SND_Stream_GetLengthMs(s), (10 * 417 / 4 * 1000 + 999) / 44100) << "PCM, as its tag says";
        else
            EXPECT_EQ(SND_Stream_GetLengthMs(s), static_cast<int>(10LL * 417 * 4608 / 418 / 4 * 1000 / 44100));
        SND_Stream_Close(s);
    }
}

TEST_F(MpegTest, ASeekStartsTwoFramesEarlyToWarmTheDecoder) {
    Bytes file(300, 0);
    file.append(Frames(12));
    SND_STREAM* s = Open(file, SND_NORMAL | SND_MPEGACCURATE);
    ASSERT_NE(s, nullptr);
    const int per_frame = 1152;  // samples of a stereo frame
    struct Case {
        unsigned int sample;
        int frame;  // where decoding starts
        int skip;   // decoded bytes dropped
    } cases[] = {
        {5 * per_frame + 100, 3, (2 * per_frame + 100) * 4}, {per_frame + 7, 0, (per_frame + 7) * 4}, {50, 0, 50 * 4}};
    for (const Case& c : cases) {
        snd_stream_seek(s, 2, c.sample, 1);
        EXPECT_EQ(s->skip_bytes, c.skip) << c.sample;
        EXPECT_EQ(snd_file_tell(s->file), 300 + c.frame * 417) << c.sample;
    }
    SND_Stream_Close(s);
}

}  // namespace
