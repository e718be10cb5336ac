// Sample file formats: WAV, AIFF, sample banks, IMA ADPCM and IT compression,
// loaded the way the game loads its effects.
#include <fstream>

#include "SndTestSupport.h"
#include "codec/format_ima.h"
#include "codec/format_it.h"
#include "codec/format_sbk.h"
#include "codec/format_wav.h"
#include "core/snd_sample.h"
#include "core/snd_state.h"
#include "stream/snd_stream.h"
#include "system/system_file.h"

using sndtest::Bytes;
using sndtest::Chunk;
using sndtest::FmtBody;
using sndtest::LibraryTest;
using sndtest::Riff;

namespace {

// Builds sound files byte by byte, loads them through the library and compares the resulting
// sample with what was put in. Most tests pass an image to LoadImage and hold the result in
// Loaded, which frees it at scope end; the PCM WAV test goes through a real file instead. Lossy
// data is checked against the encoder's own prediction, and bad files against an error code and
// the pool's byte count. The IMA, IT and 80-bit rate decoders are also called directly, as are the
// AIFF and bank openers, to see return values and sync points that a loaded sample does not show.
std::string WriteFile(const std::string& name, const std::vector<unsigned char>& bytes) {
    std::string path = std::string(ZIBRO_BUILD_DIR) + "/" + name;
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the path is handed back.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Loads a memory image the way the game loads a file (mode 304).
SND_SAMPLE* LoadImage(const std::vector<unsigned char>& bytes, unsigned mode = SND_NORMAL) {
    // With SND_LOADMEMORY the name argument carries the image's address, and the last argument its
    // length, since the bytes may contain zeros.
    return SND_Sample_Load(SND_UNMANAGED, reinterpret_cast<const char*>(bytes.data()), mode | SND_LOADMEMORY, 0,
                           static_cast<int>(bytes.size()));
}

// Owns one loaded sample and frees it when the scope ends, also after a failed ASSERT. A null
// sample is accepted, so a load result can be wrapped before it is checked. Keep one holder per
// sample, as every holder frees its pointer.
struct Loaded {
    SND_SAMPLE* s;
    explicit Loaded(SND_SAMPLE* sample) : s(sample) {}
    ~Loaded() {
        if (s) SND_Sample_Free(s);
    }
    // The index counts stored values, not frames: in interleaved stereo, frame 3 is values 6 and
    // 7. Use it only on 16-bit samples, and v8 only on 8-bit ones.
    int16_t v16(size_t i) const { return reinterpret_cast<const int16_t*>(s->data)[i]; }
    int8_t v8(size_t i) const { return reinterpret_cast<const int8_t*>(s->data)[i]; }
};

}  // namespace

class SndFormat : public LibraryTest {};

// Runs each width, channel count and rate through the same file name, and checks that both the
// stored data and the sample's defaults come from the file.
TEST_F(SndFormat, GameCallLoadsEveryPcmWavExactly) {
    const uint32_t rates[] = {8000, 11025, 22050, 32000, 44100, 48000};
    for (unsigned bits : {8u, 16u})
        for (unsigned channels : {1u, 2u})
            for (uint32_t rate : rates) {
                SCOPED_TRACE(std::to_string(bits) + " bit, " + std::to_string(channels) + " ch, " +
                             std::to_string(rate) + " Hz");
                // 8000 Hz gives 163 frames, so its 8-bit mono data chunk has an odd number of
                // bytes.
                const size_t frames = rate / 50 + 3;  // an odd count too
                std::vector<unsigned char> data(frames * channels * bits / 8);
                // Adding the rate gives each rate different bytes, so data left over from the
                // previous rate's file would not match.
                for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<unsigned char>(i * 37 + rate);
                const std::string path = WriteFile("snd_fixture.wav", sndtest::PcmWav(channels, rate, bits, data));
                Loaded l(SND_Sample_Load(SND_UNMANAGED, path.c_str(), 304, 0, 0));
                ASSERT_NE(nullptr, l.s) << SND_GetError();
                EXPECT_EQ(SND_ERR_NONE, SND_GetError());
                EXPECT_EQ(frames, l.s->length);
                EXPECT_EQ(static_cast<int>(rate), l.s->default_frequency);
                // Mono samples start at the centre, 128; stereo ones start unpanned, -1.
                EXPECT_EQ(channels == 2 ? -1 : 128, l.s->default_pan);
                EXPECT_EQ(bits == 16, (l.s->mode & SND_16BITS) != 0);
                EXPECT_EQ(channels == 2, (l.s->mode & SND_STEREO) != 0);
                EXPECT_EQ(SND_LOOP_OFF, l.s->mode & 7);
                EXPECT_EQ(0u, l.s->loop_start);
                // Even with looping off, the loop range spans the whole sample.
                EXPECT_EQ(frames, l.s->loop_length);
                EXPECT_STREQ(path.c_str(), l.s->name);
                if (bits == 16) {
                    EXPECT_EQ(0, std::memcmp(l.s->data, data.data(), data.size()));
                } else {
                    for (size_t i = 0; i < data.size(); i++)
                        ASSERT_EQ(static_cast<int>(data[i]) - 128, l.v8(i)) << i;  // unsigned bytes held signed
                }
            }
}

// Walks a WAV whose loop chunk comes before its data, then covers the caller's loop choice, the
// extensible header and the mono mix.
TEST_F(SndFormat, WavChunkWalkLoopsAndVariants) {
    std::vector<int16_t> pcm = sndtest::Ramp16(300, 11, -1000);
    // An odd-sized fmt chunk (with its pad byte) and an odd unknown chunk before the data.
    Bytes fmt = FmtBody(1, 1, 22050, 16);
    // Makes the fmt body 17 bytes long. A walk that forgot the pad byte would read the next
    // chunk's id one byte too early.
    fmt.u8(0);
    Bytes junk;
    junk.tag("abc");
    Bytes smpl;
    // Skips the sampler fields before the loop count, which sits at offset 28 of the chunk.
    smpl.zeros(28);
    smpl.u32le(1);  // one loop
    smpl.u32le(0);  // no sampler data
    smpl.u32le(0);  // the loop: cue id, type,
    smpl.u32le(0);
    smpl.u32le(100);  // start,
    smpl.u32le(199);  // end (inclusive),
    smpl.zeros(8);    // fraction and play count
    Bytes wav =
        Riff({Chunk("fmt ", fmt), Chunk("junk", junk), Chunk("smpl", smpl), Chunk("data", sndtest::Pcm16(pcm))});
    {
        Loaded l(LoadImage(wav));
        ASSERT_NE(nullptr, l.s) << SND_GetError();
        EXPECT_EQ(300u, l.s->length);
        EXPECT_EQ(100u, l.s->loop_start);
        // The end frame belongs to the loop: 199 - 100 + 1 = 100 frames.
        EXPECT_EQ(100u, l.s->loop_length);
        EXPECT_EQ(SND_LOOP_NORMAL, l.s->mode & 7);
        EXPECT_EQ(pcm[299], l.v16(299));
        // Frame 200, the first one past the loop, is overwritten with frame 100, so it no longer
        // matches the source data.
        EXPECT_EQ(pcm[100], l.v16(200));  // the guard after the loop end
        EXPECT_STREQ("Memory file", l.s->name);
    }
    {
        Loaded l(LoadImage(wav, SND_NORMAL | SND_LOOP_OFF));  // the caller asked for loop off
        ASSERT_NE(nullptr, l.s);
        EXPECT_EQ(SND_LOOP_OFF, l.s->mode & 7);
        // Loop off changes only the mode bits; the loop points read from the file stay in the
        // sample.
        EXPECT_EQ(100u, l.s->loop_start);
    }
    {
        // Extensible format whose sub-format is PCM.
        Bytes ext = FmtBody(1, 2, 44100, 16);
        // Replaces format tag 1 with 0xFFFE, low byte first, which sends the reader to the
        // sub-format.
        ext[0] = 0xFE;
        ext[1] = 0xFF;
        // Counts the extension bytes that follow: 2 valid bits, 4 channel mask and 16 sub-format
        // make 22.
        ext.u16le(22);
        ext.u16le(16);
        ext.u32le(3);
        ext.u16le(1);  // sub-format 1 at offset 24
        ext.zeros(14);
        Loaded l(LoadImage(Riff({Chunk("fmt ", ext), Chunk("data", sndtest::Pcm16(pcm))})));
        ASSERT_NE(nullptr, l.s) << SND_GetError();
        EXPECT_TRUE(l.s->mode & SND_STEREO);
        EXPECT_EQ(150u, l.s->length);
    }
    {
        // A stereo WAV loaded with force-mono: (L + R) >> 1.
        Loaded l(LoadImage(sndtest::PcmWav(2, 44100, 16, sndtest::Pcm16(pcm)), SND_NORMAL | SND_FORCEMONO));
        ASSERT_NE(nullptr, l.s);
        EXPECT_TRUE(l.s->mode & SND_MONO);
        EXPECT_EQ(150u, l.s->length);
        // Frame 3 of the mono result mixes values 6 and 7 of the interleaved source.
        EXPECT_EQ((pcm[6] + pcm[7]) >> 1, l.v16(3));
    }
}

// Each broken image must fail with its own error code and give back any pool memory taken on the
// way.
TEST_F(SndFormat, CorruptOrForeignFilesGiveTheirErrorCodes) {
    std::vector<unsigned char> pcm(400, 0x40);
    Bytes good = sndtest::PcmWav(1, 22050, 16, pcm);
    // The data chunk's size field still says 400 bytes, while fewer than 300 are left in the
    // image.
    Bytes truncated(good.begin(), good.begin() + 300);  // data chunk larger than the file
    Bytes no_fmt = Riff({Chunk("data", pcm)});
    Bytes no_data = Riff({Chunk("fmt ", FmtBody(1, 1, 22050, 16))});
    Bytes empty_data = Riff({Chunk("fmt ", FmtBody(1, 1, 22050, 16)), Chunk("data", {})});
    Bytes mp3 = Riff({Chunk("fmt ", FmtBody(0x55, 1, 22050, 16)), Chunk("data", pcm)});
    Bytes six = Riff({Chunk("fmt ", FmtBody(1, 6, 22050, 16)), Chunk("data", pcm)});
    Bytes bits24 = Riff({Chunk("fmt ", FmtBody(1, 1, 22050, 24)), Chunk("data", pcm)});
    Bytes ima_zero = Riff({Chunk("fmt ", FmtBody(0x11, 1, 22050, 4, 0, 505)), Chunk("data", pcm)});
    // A 36-byte mono block has a 4-byte header holding the first frame and 32 bytes of two frames
    // each, so at most 65 frames; 66 cannot fit.
    Bytes ima_big = Riff({Chunk("fmt ", FmtBody(0x11, 1, 22050, 4, 36, 66)), Chunk("data", pcm)});
    Bytes huge_chunk = good;
    huge_chunk.put_u32le(16, 0xFFFFFFF0u);  // fmt size: walk stops, no fmt
    Bytes short_header(good.begin(), good.begin() + 10);
    Bytes ogg;
    ogg.tag("OggS");
    ogg.zeros(60);
    Bytes text;
    text.tag("This is not a sound at all, only some words in a file.");
    struct Case {
        const char* what;
        const Bytes* bytes;
        int error;
    } cases[] = {
        {"truncated data", &truncated, SND_ERR_FILE_BAD},
        {"no fmt chunk", &no_fmt, SND_ERR_FILE_FORMAT},
        {"no data chunk", &no_data, SND_ERR_FILE_BAD},
        {"empty data", &empty_data, SND_ERR_FILE_BAD},
        {"MPEG in RIFF", &mp3, SND_ERR_FILE_FORMAT},
        {"six channels", &six, SND_ERR_FILE_FORMAT},
        {"24-bit", &bits24, SND_ERR_FILE_FORMAT},
        {"IMA block align 0", &ima_zero, SND_ERR_FILE_BAD},
        {"IMA block too small", &ima_big, SND_ERR_FILE_BAD},
        {"oversized fmt size", &huge_chunk, SND_ERR_FILE_FORMAT},
        {"short header", &short_header, SND_ERR_FILE_FORMAT},
        {"Ogg without its reader", &ogg, SND_ERR_FILE_FORMAT},
        {"text", &text, SND_ERR_FILE_FORMAT},
    };
    // Taken before the first load, so that a partly built sample kept by any case shows up as a
    // higher count.
    const unsigned int bytes = sndtest::PoolBytes();
    for (const Case& c : cases) {
        EXPECT_EQ(nullptr, LoadImage(*c.bytes)) << c.what;
        EXPECT_EQ(c.error, SND_GetError()) << c.what;
        EXPECT_EQ(bytes, sndtest::PoolBytes()) << c.what << ": a failed load leaves nothing behind";
    }
}

TEST_F(SndFormat, ImaAdpcmWavDecodesLikeTheEncoder) {
    struct Case {
        int channels, block_align, frames_per_block;
    } cases[] = {{1, 36, 64}, {1, 256, 505}, {2, 72, 64}, {2, 2048, 2041}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " ch, block " + std::to_string(c.block_align));
        std::vector<int16_t> in(static_cast<size_t>(c.frames_per_block) * 3 * c.channels);
        // In stereo the odd values, the right channel, run at twice the left one's rate, so
        // swapped channels would fail the comparison.
        for (size_t i = 0; i < in.size(); i++)
            in[i] = static_cast<int16_t>(12000.0 * std::sin(static_cast<double>(i) * 0.01 * (1 + i % 2)));
        // ADPCM loses detail, so the result is compared with the encoder's record of the decoded
        // values, not with the input.
        std::vector<int16_t> expected;
        Bytes data = sndtest::ImaEncode(in, c.channels, c.frames_per_block, &expected);
        ASSERT_EQ(static_cast<size_t>(3 * c.block_align), data.size());
        data.zeros(5);  // a partial block at the end is not decoded
        Bytes wav = Riff(
            {Chunk("fmt ", FmtBody(0x11, static_cast<unsigned>(c.channels), 22050, 4,
                                   static_cast<unsigned>(c.block_align), static_cast<unsigned>(c.frames_per_block))),
             Chunk("data", data)});
        Loaded l(LoadImage(wav));
        ASSERT_NE(nullptr, l.s) << SND_GetError();
        EXPECT_TRUE(l.s->mode & SND_16BITS);
        // Three whole blocks count: blocks of 505 frames give 1515, and the five trailing bytes
        // add none.
        ASSERT_EQ(static_cast<unsigned>(3 * c.frames_per_block), l.s->length);
        EXPECT_EQ(0, std::memcmp(l.s->data, expected.data(), expected.size() * 2));
    }
}

TEST(SndIma, StepIndexAbove88FailsTheBlock) {
    // Block header: the starting value 0x0010, low byte first, then the step index and an unused
    // byte. The start value is itself the first decoded frame, hence 16. The step table has 89
    // entries, so 88 is the last valid index.
    unsigned char block[36] = {0x10, 0x00, 88, 0};
    int16_t out[64];
    EXPECT_EQ(1, snd_ima_decode_mono(block, out, 1, 36, 64, 1));
    EXPECT_EQ(16, out[0]);
    block[2] = 89;
    EXPECT_EQ(0, snd_ima_decode_mono(block, out, 1, 36, 64, 1));
    // Stereo blocks begin with two 4-byte headers; byte 6 is the second channel's step index, so a
    // good first channel does not save the block.
    unsigned char stereo[72] = {0, 0, 0, 0, 0, 0, 89, 0};
    int16_t out2[128];
    EXPECT_EQ(0, snd_ima_decode_stereo(stereo, out2, 1, 72, 64));
    EXPECT_EQ(0, snd_ima_decode_mono(block, out, 1, 36, 65, 1));  // more frames than the block holds
}

// ---- AIFF -------------------------------------------------------------------------------------------

namespace {
// AIFF numbers are big-endian. The size field leaves out the pad byte that keeps the next chunk on
// an even offset.
Bytes AiffChunk(const char* id, const Bytes& body) {
    Bytes c;
    c.tag(id);
    c.u32be(static_cast<uint32_t>(body.size()));
    c.append(body);
    if (body.size() & 1) c.u8(0);
    return c;
}

// Wraps the data in a FORM file. The extra chunks go in before COMM, so a reader meets markers and
// loops before it knows the format.
Bytes Aiff(unsigned channels, unsigned bits, const unsigned char rate80[10], const Bytes& data,
           const std::vector<Bytes>& extra = {}) {
    Bytes comm;
    comm.u16be(channels);
    // COMM counts frames, not bytes: six bytes of 8-bit stereo are 3 frames.
    comm.u32be(static_cast<uint32_t>(data.size() / (bits / 8) / channels));
    comm.u16be(bits);
    comm.raw(rate80, 10);
    Bytes ssnd;
    // The data offset and block size, both 0, so the samples follow at once.
    ssnd.u32be(0);
    ssnd.u32be(0);
    ssnd.append(data);
    Bytes body;
    body.tag("AIFF");
    for (const Bytes& e : extra) body.append(e);
    body.append(AiffChunk("COMM", comm));
    body.append(AiffChunk("SSND", ssnd));
    Bytes f;
    f.tag("FORM");
    f.u32be(static_cast<uint32_t>(body.size()));
    f.append(body);
    return f;
}

// An 80-bit float: exponent 0x400E less the bias 0x3FFF is 15, and the mantissa's top 16 bits are
// 0xAC44 = 44100, so nothing is left to shift. The 22050 Hz form has the same mantissa with an
// exponent one lower.
const unsigned char k44100[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
const unsigned char k22050[10] = {0x40, 0x0D, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
}  // namespace

TEST(SndAiff, ExtendedRates) {
    EXPECT_EQ(44100.0f, snd_ieee80_to_float(k44100));
    EXPECT_EQ(22050.0f, snd_ieee80_to_float(k22050));
    const unsigned char zero[10] = {0};
    const unsigned char inf[10] = {0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0};
    // The 44100 Hz pattern with the sign bit set in its first byte, 0x40 becoming 0xC0.
    const unsigned char neg[10] = {0xC0, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0.0f, snd_ieee80_to_float(zero));
    // An exponent of all ones is not a usable number and comes back as 0 instead of infinity.
    EXPECT_EQ(0.0f, snd_ieee80_to_float(inf));
    EXPECT_EQ(-44100.0f, snd_ieee80_to_float(neg));
}

TEST_F(SndFormat, AiffDataMarkersAndLoops) {
    Bytes be;
    for (int v : {0x1234, -2, 300, -32768}) be.u16be(static_cast<unsigned>(v) & 0xFFFF);
    {
        Loaded l(LoadImage(Aiff(1, 16, k44100, be)));
        ASSERT_NE(nullptr, l.s) << SND_GetError();
        EXPECT_EQ(44100, l.s->default_frequency);
        ASSERT_EQ(4u, l.s->length);
        EXPECT_EQ(0x1234, l.v16(0));  // byte-swapped into native order
        EXPECT_EQ(-2, l.v16(1));
        EXPECT_EQ(-32768, l.v16(3));
    }
    {
        Bytes signed8;
        for (int v : {0x80, 0x7F, 0x00, 0xFF, 0x10, 0x20}) signed8.u8(static_cast<unsigned>(v));
        Loaded l(LoadImage(Aiff(2, 8, k22050, signed8)));
        ASSERT_NE(nullptr, l.s);
        EXPECT_TRUE(l.s->mode & SND_STEREO);
        EXPECT_EQ(3u, l.s->length);
        EXPECT_EQ(-128, l.v8(0));  // 8-bit AIFF data are signed already
        // Value 3 is the right channel of frame 1, stored as 0xFF. It stays -1, without the shift
        // by 128 that 8-bit WAV data get.
        EXPECT_EQ(-1, l.v8(3));
    }
    {
        // Markers with ids out of order and names of odd and even lengths; the
        // sustain loop names markers 9 and 5.
        Bytes frames;
        for (int i = 0; i < 100; i++) frames.u16be(static_cast<unsigned>(i * 10));
        Bytes mark;
        mark.u16be(3);
        auto marker = [&](unsigned id, uint32_t pos, const char* name) {
            mark.u16be(id);
            mark.u32be(pos);
            mark.u8(static_cast<unsigned>(std::strlen(name)));
            mark.tag(name);
            // The length byte and the name together take an even number of bytes: "end" needs 1 +
            // 3 = 4 and no pad, "go" needs 1 + 2 = 3 and one pad byte.
            if ((std::strlen(name) + 1) & 1) mark.u8(0);
        };
        marker(5, 60, "end");
        marker(7, 500, "past the end");
        marker(9, 20, "go");
        Bytes inst;
        // Passes over the note, velocity and gain fields; the sustain loop's mode and its two
        // marker ids come next, and the zeros at the end are the release loop.
        inst.zeros(8);
        inst.u16be(1);  // forward loop
        inst.u16be(9);
        inst.u16be(5);
        inst.zeros(6);
        SND_SYNCLIST sync;
        snd_sync_list_init(&sync);
        Bytes file = Aiff(1, 16, k22050, frames, {AiffChunk("MARK", mark), AiffChunk("INST", inst)});
        Loaded l(LoadImage(file));
        ASSERT_NE(nullptr, l.s) << SND_GetError();
        EXPECT_EQ(20u, l.s->loop_start);
        // Marker 9 is at frame 20 and marker 5 at 60; the end frame is included, so the length is
        // 60 - 20 + 1 = 41.
        EXPECT_EQ(41u, l.s->loop_length);
        EXPECT_EQ(SND_LOOP_NORMAL, l.s->mode & 7);
        // The markers become sync points for streams, clamped to the last frame.
        SND_FILE* f = snd_file_open(file.data(), SND_FILE_MEMORY, static_cast<int>(file.size()));
        unsigned mode = 0;
        int rate, offset, length, frame_bytes;
        SND_LOOP loop;
        // Opens the same image directly, because the sync list is an output of the opener and the
        // loaded sample is not asked for it.
        ASSERT_EQ(1, snd_aiff_open(f, &mode, &rate, &offset, &length, &frame_bytes, &loop, &sync));
        ASSERT_EQ(3, snd_sync_list_count(&sync));
        SND_SYNCPOINT* go = snd_sync_list_find_id(&sync, 9);
        ASSERT_NE(nullptr, go);
        EXPECT_STREQ("go", go->name);
        // Marker 7 was put at 500 in a file of 100 frames, so it lands on the last one, 99.
        EXPECT_EQ(99u, snd_sync_list_find_id(&sync, 7)->offset);
        EXPECT_STREQ("past the end", snd_sync_list_find_id(&sync, 7)->name);
        snd_sync_list_clear(&sync);
        snd_file_close(f);
    }
    Bytes odd;
    odd.u8(1);
    odd.u8(2);
    odd.u8(3);
    EXPECT_EQ(nullptr, LoadImage(Aiff(1, 12, k22050, odd)));  // 12-bit: not for this reader
    EXPECT_EQ(SND_ERR_FILE_FORMAT, SND_GetError());
}

// ---- IT compression -----------------------------------------------------------------------------------

TEST(SndIt, RoundTripBothSchemesAndWidths) {
    for (int bits : {8, 16})
        for (bool it215 : {false, true}) {
            SCOPED_TRACE(std::to_string(bits) + " bit, " + (it215 ? "2.15" : "2.14"));
            // A block unpacks to at most 0x8000 8-bit or 0x4000 16-bit values, so both lengths,
            // 37768 and 19384, spill into a second block and test the restart of the decoder's
            // state.
            const int n = bits == 8 ? 0x8000 + 5000 : 0x4000 + 3000;  // more than one block
            std::vector<int> values(static_cast<size_t>(n));
            const int amp = bits == 8 ? 127 : 32767;
            for (int i = 0; i < n; i++) {
                // quiet stretches (narrow widths), loud ones and jumps (wide widths)
                double env = (i / 700) % 3 == 0 ? 0.02 : (i / 700) % 3 == 1 ? 0.3 : 1.0;
                int v = static_cast<int>(amp * env * std::sin(i * 0.05));
                // Puts in the most negative value, -128 or -32768, which the sine never reaches,
                // starting with the very first value.
                if (i % 997 == 0) v = -amp - 1;
                values[static_cast<size_t>(i)] = v;
            }
            Bytes packed = sndtest::ItCompress(values, bits, it215);
            std::vector<int16_t> out16(static_cast<size_t>(n));
            std::vector<int8_t> out8(static_cast<size_t>(n));
            int used = bits == 8 ? snd_it_decompress8(packed.data(), packed.size(), out8.data(), n, it215)
                                 : snd_it_decompress16(packed.data(), packed.size(), out16.data(), n, it215);
            // The decompressor returns the packed bytes it consumed; equality shows that it
            // stopped exactly at the end of the last block.
            EXPECT_EQ(static_cast<int>(packed.size()), used);
            for (int i = 0; i < n; i++) {
                int got = bits == 8 ? out8[static_cast<size_t>(i)] : out16[static_cast<size_t>(i)];
                ASSERT_EQ(values[static_cast<size_t>(i)], got) << "value " << i;
            }
            // Cut short: failure, nothing read or written out of bounds.
            std::vector<unsigned char> cut(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
            EXPECT_EQ(-1, bits == 8 ? snd_it_decompress8(cut.data(), cut.size(), out8.data(), n, it215)
                                    : snd_it_decompress16(cut.data(), cut.size(), out16.data(), n, it215));
        }
    // A width change to 0 is corrupt.
    const unsigned char bad[] = {2, 0, 0xFF, 0x01};  // 9 bits 0x1FF: width (0x1FF + 1) & 0xFF = 0
    int8_t out[4];
    // The first two bytes are the block's length, 2. Reading 8-bit data starts 9 bits wide, so the
    // first value read is already the bad width change.
    EXPECT_EQ(-1, snd_it_decompress8(bad, sizeof(bad), out, 4, 0));
}

// ---- sample banks ---------------------------------------------------------------------------------------

namespace {

using sndtest::Bank;
using sndtest::BankSample;
using sndtest::Pcm16Sample;
using sndtest::SampleHeader;

}  // namespace

TEST_F(SndFormat, BankSamplesDecodeEveryEncoding) {
    const std::vector<int16_t> ramp = sndtest::Ramp16(640, 37, -9000);
    {
        SCOPED_TRACE("PCM, SBK2 and SBK3 with long headers");
        // Both header variants must give the same sample, so they share the checks below.
        for (int variant = 0; variant < 2; variant++) {
            Bytes bank = variant ? Bank({Pcm16Sample(ramp)}, 0, false)
                                 : Bank({Pcm16Sample(ramp)}, 0, true, SND_SBK_VERSION_LONG);
            // Slot 7 is asked for, yet the sample is expected to stay outside the sample table.
            Loaded l(SND_Sample_Load(7, reinterpret_cast<const char*>(bank.data()), SND_NORMAL | SND_LOADMEMORY, 0,
                                     static_cast<int>(bank.size())));
            ASSERT_NE(nullptr, l.s) << SND_GetError();
            EXPECT_EQ(SND_UNMANAGED, l.s->index);  // banks load outside the table
            EXPECT_STREQ("ramp", l.s->name);
            EXPECT_EQ(32000, l.s->default_frequency);
            EXPECT_EQ(200, l.s->default_volume);
            EXPECT_EQ(40, l.s->default_pan);
            EXPECT_EQ(10u, l.s->loop_start);
            EXPECT_EQ(10u, l.s->loop_length);
            EXPECT_EQ(SND_LOOP_NORMAL, l.s->mode & 7);
            EXPECT_EQ(0, std::memcmp(l.s->data, ramp.data(), 20 * 2));  // up to the loop's guard
            // The loop covers frames 10 to 19, so frame 20 holds the guard and is left out; the
            // last frame shows that data behind the loop stay as they were.
            EXPECT_EQ(ramp[639], l.v16(639));
        }
    }
    {
        SCOPED_TRACE("IMA ADPCM, mono and multichannel");
        for (int channels : {1, 3}) {
            std::vector<int16_t> in(64 * 4 * static_cast<size_t>(channels));
            for (size_t i = 0; i < in.size(); i++) in[i] = static_cast<int16_t>((i * 523) % 20000 - 10000);
            std::vector<int16_t> expected;
            BankSample s = Pcm16Sample({});
            // The bank states the length in frames, four blocks of 64, whatever the channel count.
            s.length = 64 * 4;
            s.loop_start = s.loop_end = 0;
            s.mode = SND_IMAADPCM | SND_SIGNED | (channels > 1 ? SND_MULTICHANNEL : SND_MONO);
            s.channels = channels;
            s.data = sndtest::ImaEncode(in, channels, 64, &expected, channels > 1);
            Bytes bank = Bank({s});
            Loaded l(LoadImage(bank));
            ASSERT_NE(nullptr, l.s) << SND_GetError();
            EXPECT_TRUE(l.s->mode & SND_16BITS);
            ASSERT_EQ(256u, l.s->length);
            // The expected values are interleaved, while the loaded sample holds one plane per
            // channel: 256 frames plus 4 guard values. Channel 2 therefore starts at value 2 * 260
            // = 520, but its first frame is expected[2].
            for (int c = 0; c < channels; c++)
                for (int f = 0; f < 256; f++)
                    ASSERT_EQ(expected[static_cast<size_t>(f * channels + c)],
                              l.v16(static_cast<size_t>(c * (256 + 4) + f)))
                        << "channel " << c << " frame " << f;
        }
    }
    {
        SCOPED_TRACE("IT-compressed 8-bit (2.14) and 16-bit (2.15)");
        // Pairs 8-bit data with the 2.14 scheme and 16-bit data with 2.15, so the mode flag and
        // the compressor's last argument must agree.
        for (int bits : {8, 16}) {
            std::vector<int> values(3000);
            for (size_t i = 0; i < values.size(); i++)
                values[i] = static_cast<int>((bits == 8 ? 100 : 20000) * std::sin(static_cast<double>(i) * 0.03));
            BankSample s = Pcm16Sample({});
            s.length = 3000;
            s.loop_start = s.loop_end = 0;
            s.mode = (bits == 8 ? SND_8BITS | SND_IT214 : SND_16BITS | SND_IT215) | SND_SIGNED | SND_MONO;
            s.data = sndtest::ItCompress(values, bits, bits == 16);
            // Mode 0 adds nothing to the bank's own mode, so 8-bit data stay 8-bit. The bank is a
            // temporary gone after this line, so the sample cannot lean on the image.
            Loaded l(LoadImage(Bank({s}), 0));
            ASSERT_NE(nullptr, l.s) << SND_GetError();
            // The held data are plain PCM after the load, so the compression bits must be gone
            // from the mode.
            EXPECT_FALSE(l.s->mode & (SND_IT214 | SND_IT215));
            for (size_t i = 0; i < values.size(); i++) ASSERT_EQ(values[i], bits == 8 ? l.v8(i) : l.v16(i)) << i;
            // The caller's mode is added to the bank's: asked for 16 bits, an
            // 8-bit sample is widened on upload.
            Loaded wide(LoadImage(Bank({s}), SND_NORMAL));
            ASSERT_NE(nullptr, wide.s);
            EXPECT_TRUE(wide.s->mode & SND_16BITS);
            // Widening multiplies by 256: value 10 of the 8-bit wave is 29 and becomes 7424.
            EXPECT_EQ(values[10] * (bits == 8 ? 256 : 1), wide.v16(10));
        }
    }
    {
        SCOPED_TRACE("a bank whose sample is a whole WAV file");
        BankSample s = Pcm16Sample({});
        // Length and rate have to come from the WAV's own header: 640 frames at 11025 Hz, not the
        // 0 frames given here.
        s.length = 0;
        s.data = sndtest::PcmWav(1, 11025, 16, sndtest::Pcm16(ramp));
        Bytes bank = Bank({s}, SND_SBK_FILES);
        bank.zeros(100);  // bytes after the sample stay outside its window
        Loaded l(LoadImage(bank));
        ASSERT_NE(nullptr, l.s) << SND_GetError();
        EXPECT_EQ(11025, l.s->default_frequency);
        EXPECT_EQ(640u, l.s->length);
        EXPECT_EQ(ramp[5], l.v16(5));
    }
}

// Damages one field of a valid bank at a time and expects a refusal that leaves the pool as it
// was.
TEST_F(SndFormat, BankHeadersAreCheckedBeforeUse) {
    const std::vector<int16_t> ramp = sndtest::Ramp16(64, 3);
    Bytes two = Bank({Pcm16Sample(ramp), Pcm16Sample(ramp)});
    Bytes zero_size = Bank({Pcm16Sample(ramp)});
    // The file header takes 24 bytes, and the first sample header opens with its own 16-bit size.
    zero_size[24] = zero_size[25] = 0;  // header size 0 would never advance
    Bytes many = Bank({Pcm16Sample(ramp)});
    many.put_u32le(4, 0x7FFFFFFF);  // more samples than headers fit
    Bytes block = Bank({Pcm16Sample(ramp)});
    block.put_u32le(8, 0x40000000);  // header block beyond the file
    Bytes length = Bank({Pcm16Sample(ramp)});
    // Within a sample header, offset 32 is the length in frames and offset 48, used below, is the
    // mode.
    length.put_u32le(24 + 32, 0x10000000);  // more frames than the data hold
    Bytes none = Bank({Pcm16Sample(ramp)});
    none.put_u32le(4, 0);
    Bytes vag = Bank({Pcm16Sample(ramp)});
    vag.put_u32le(24 + 48, SND_VAG | SND_MONO);
    Bytes sync_overrun = Bank({Pcm16Sample(ramp)});
    sync_overrun.put_u32le(24 + 48, SND_16BITS | 0x80000000u);  // "SYNC" marked but absent
    Bytes nested = Bank({Pcm16Sample(ramp)}, SND_SBK_FILES);
    // Each round wraps the previous bank as the only sample of a new one, ending with seven banks
    // inside each other.
    for (int i = 0; i < 6; i++) {  // banks of whole files nested deeper than the loader follows
        BankSample outer = Pcm16Sample({});
        outer.data = nested;
        nested = Bank({outer}, SND_SBK_FILES);
    }
    struct Case {
        const char* what;
        const Bytes* bytes;
        int error;
    } cases[] = {
        {"two samples", &two, SND_ERR_FILE_FORMAT},     {"header size 0", &zero_size, SND_ERR_FILE_BAD},
        {"sample count", &many, SND_ERR_FILE_BAD},      {"header block", &block, SND_ERR_FILE_BAD},
        {"length", &length, SND_ERR_FILE_BAD},          {"no samples", &none, SND_ERR_FILE_BAD},
        {"VAG data", &vag, SND_ERR_FILE_FORMAT},        {"missing SYNC", &sync_overrun, SND_ERR_FILE_BAD},
        {"nested banks", &nested, SND_ERR_FILE_FORMAT},
    };
    const unsigned int bytes = sndtest::PoolBytes();
    for (const Case& c : cases) {
        EXPECT_EQ(nullptr, LoadImage(*c.bytes)) << c.what;
        EXPECT_EQ(c.error, SND_GetError()) << c.what;
        EXPECT_EQ(bytes, sndtest::PoolBytes()) << c.what;
    }
}

// Calls the bank opener directly to check its outputs: rate, sizes, offsets, mode and sync points.
// The bank is assembled by hand because its two sample headers have different layouts.
TEST_F(SndFormat, BankOpenReportsTheFirstSampleAndItsSyncPoints) {
    BankSample s = Pcm16Sample(sndtest::Ramp16(100, 1));
    // Given out of order, so the sorted result below cannot be mere file order.
    s.sync = {{40, "chorus"}, {10, "intro"}};
    s.mode |= SND_STEREO;
    s.mode &= ~SND_MONO;
    // The same 100 values now count as 50 stereo frames, still 200 bytes.
    s.length = 50;
    Bytes bank = Bank({s, Pcm16Sample(sndtest::Ramp16(30, 1))}, SND_SBK_BASIC_HEADERS);
    // Basic headers: the second sample's header is 8 bytes, so rewrite the block.
    Bytes second;
    // A basic header is only the frame count and the data size: 30 frames of 16-bit mono are 60
    // bytes.
    second.u32le(30);
    second.u32le(60);
    Bytes headers = SampleHeader(s, false);
    headers.append(second);
    Bytes b;
    b.tag("SBK3");
    b.u32le(2);
    b.u32le(static_cast<uint32_t>(headers.size()));
    // The data size covers both samples, 200 + 60 bytes, matching what is appended after the
    // headers.
    b.u32le(260);
    b.u32le(0x30000);
    b.u32le(SND_SBK_BASIC_HEADERS);
    b.append(headers);
    b.append(s.data);
    b.zeros(60);
    SND_FILE* f = snd_file_open(b.data(), SND_FILE_MEMORY, static_cast<int>(b.size()));
    SND_SYNCLIST sync;
    snd_sync_list_init(&sync);
    // The mode goes in with the caller's bits and comes back merged with the first header's.
    unsigned mode = SND_LOOP_OFF | SND_2D;
    int rate, data_bytes, length_bytes, block_bytes, data_offset;
    SND_SBK_BANK* out = nullptr;
    ASSERT_EQ(1, snd_sbk_open(f, &mode, &rate, &data_bytes, &length_bytes, &out, &block_bytes, &data_offset, &sync));
    EXPECT_EQ(2, out->count);
    EXPECT_EQ(32000, rate);
    EXPECT_EQ(200, data_bytes);
    EXPECT_EQ(200, length_bytes);  // 50 frames x 2 bytes x stereo
    EXPECT_EQ(32, block_bytes);
    EXPECT_EQ(24 + static_cast<int>(headers.size()), data_offset);
    EXPECT_EQ(SND_LOOP_OFF, mode & 7);  // the caller's loop bits replace the header's
    EXPECT_TRUE(mode & SND_2D);
    EXPECT_EQ(30u, out->headers[1].length);
    // The second sample's data follow directly on the first one's 200 bytes.
    EXPECT_EQ(static_cast<uint32_t>(data_offset + 200), out->offsets[1]);
    ASSERT_EQ(2, snd_sync_list_count(&sync));
    // The list head is only an anchor; the first sync point hangs on the link after it.
    SND_SYNCPOINT* first = static_cast<SND_SYNCPOINT*>(sync.head.link.next->data);
    EXPECT_STREQ("intro", first->name);  // sorted by offset
    EXPECT_EQ(10u, first->offset);
    // The caller has to release all three results of the open: the sync list, the bank and the
    // file.
    snd_sync_list_clear(&sync);
    snd_sbk_free(out);
    snd_file_close(f);
    (void)bank;
}
