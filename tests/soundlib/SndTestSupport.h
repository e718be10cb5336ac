// Shared helpers of the sound library tests: a library started on the
// no-sound output, thread counting, and byte writers for sound files.
#ifndef SND_TEST_SUPPORT_H
#define SND_TEST_SUPPORT_H

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include "snd.h"

namespace sndtest {

// Live threads of this process, from /proc. A joined thread can still be
// listed for a moment as it goes (state Z or X): those do not count.
// ThreadSanitizer starts a helper thread of its own with the first thread the
// process makes, so one thread is made and joined before the first count.
inline int ProcessThreads() {
    static const bool warmed = [] {
        // The thread machinery is warmed once, and that first thread's task
        // is waited out so that it is never counted.
        long tid = 0;
        std::thread([&tid] { tid = static_cast<long>(gettid()); }).join();
        const std::string task = "/proc/self/task/" + std::to_string(tid);
        for (int waited = 0; waited < 5000 && access(task.c_str(), F_OK) == 0; waited += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return true;
    }();
    (void)warmed;
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            char state = 'X';  // gone before its file could be read
            const std::string stat = std::string("/proc/self/task/") + e->d_name + "/stat";
            if (FILE* f = std::fopen(stat.c_str(), "r")) {
                char line[512] = {0};
                if (std::fgets(line, sizeof(line), f))
                    if (const char* close = std::strrchr(line, ')')) state = close[1] == ' ' ? close[2] : 'R';
                std::fclose(f);
            }
            if (state != 'Z' && state != 'X') n++;
        }
        closedir(d);
    }
    return n;
}

// The process's threads once they have come to `expected` (or after 5 s,
// whatever they are then). A joined thread leaves the task list a moment
// after the join returns: the kernel wakes the joiner as the thread exits,
// before it has removed the task, and a busy machine stretches that moment.
inline int ProcessThreadsSettledAt(int expected) {
    int n = ProcessThreads();
    for (int waited = 0; n != expected && waited < 5000; waited += 5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        n = ProcessThreads();
    }
    return n;
}

inline unsigned int PoolBytes() {
    unsigned int current = 0;
    SND_GetMemoryStats(&current, nullptr);
    return current;
}

// Starts the library on the no-sound output for one test and closes it after.
class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SND_SetOutput(SND_OUTPUT_NOSOUND));
        ASSERT_TRUE(SND_Init(44100, 16, 0)) << SND_GetError();
    }
    void TearDown() override { SND_Close(); }
};

// ---- byte writers ---------------------------------------------------------------------------------

struct Bytes : std::vector<unsigned char> {
    using std::vector<unsigned char>::vector;
    Bytes() = default;
    Bytes(const std::vector<unsigned char>& v) : std::vector<unsigned char>(v) {}
    void u8(unsigned v) { push_back(static_cast<unsigned char>(v)); }
    void u16le(unsigned v) {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    void u32le(uint32_t v) {
        u16le(v & 0xFFFF);
        u16le(v >> 16);
    }
    void u16be(unsigned v) {
        u8((v >> 8) & 0xFF);
        u8(v & 0xFF);
    }
    void u32be(uint32_t v) {
        u16be(v >> 16);
        u16be(v & 0xFFFF);
    }
    void tag(const char* id) { insert(end(), id, id + std::strlen(id)); }
    void raw(const void* p, size_t n) {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        insert(end(), b, b + n);
    }
    void append(const std::vector<unsigned char>& other) { insert(end(), other.begin(), other.end()); }
    void zeros(size_t n) { insert(end(), n, 0); }
    void put_u32le(size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) (*this)[at + i] = static_cast<unsigned char>(v >> (8 * i));
    }
};

// A RIFF chunk: id, size, body, pad byte for odd sizes.
inline Bytes Chunk(const char* id, const std::vector<unsigned char>& body, bool pad = true) {
    Bytes c;
    c.tag(id);
    c.u32le(static_cast<uint32_t>(body.size()));
    c.append(body);
    if (pad && (body.size() & 1)) c.u8(0);
    return c;
}

inline Bytes FmtBody(unsigned tag, unsigned channels, uint32_t rate, unsigned bits, unsigned block_align = 0,
                     unsigned samples_per_block = 0) {
    Bytes f;
    f.u16le(tag);
    f.u16le(channels);
    f.u32le(rate);
    unsigned align = block_align ? block_align : channels * bits / 8;
    f.u32le(tag == 1 ? rate * align : rate * align / (samples_per_block ? samples_per_block : 1));
    f.u16le(align);
    f.u16le(bits);
    if (tag != 1) {
        f.u16le(2);
        f.u16le(samples_per_block);
    }
    return f;
}

// RIFF/WAVE around the given chunks.
inline Bytes Riff(const std::vector<Bytes>& chunks) {
    Bytes w;
    w.tag("RIFF");
    w.u32le(0);
    w.tag("WAVE");
    for (const Bytes& c : chunks) w.append(c);
    w.put_u32le(4, static_cast<uint32_t>(w.size() - 8));
    return w;
}

// A PCM WAV of interleaved frames (8-bit data are unsigned bytes).
inline Bytes PcmWav(unsigned channels, uint32_t rate, unsigned bits, const std::vector<unsigned char>& data) {
    return Riff({Chunk("fmt ", FmtBody(1, channels, rate, bits)), Chunk("data", data)});
}

inline std::vector<unsigned char> Pcm16(const std::vector<int16_t>& v) {
    std::vector<unsigned char> b(v.size() * 2);
    if (!v.empty()) std::memcpy(b.data(), v.data(), b.size());
    return b;
}

inline std::vector<int16_t> Ramp16(size_t n, int step, int start = 0) {
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; i++) v[i] = static_cast<int16_t>(start + static_cast<int>(i) * step);
    return v;
}

// ---- sample banks ---------------------------------------------------------------------------------------

struct BankSample {
    std::string name;
    uint32_t length, loop_start, loop_end, mode;
    int32_t frequency;
    int volume, pan, priority, channels;
    Bytes data;
    std::vector<std::pair<uint32_t, std::string>> sync;
};

inline Bytes SampleHeader(const BankSample& s, bool long_header) {
    Bytes h;
    const int full = long_header ? 80 : 64;
    const size_t sync_bytes = s.sync.empty() ? 0 : 8 + 260 * s.sync.size();
    h.u16le(static_cast<unsigned>(full + sync_bytes));
    char name[30] = {0};
    std::strncpy(name, s.name.c_str(), 29);
    h.raw(name, 30);
    h.u32le(s.length);
    h.u32le(static_cast<uint32_t>(s.data.size()));
    h.u32le(s.loop_start);
    h.u32le(s.loop_end);
    h.u32le(s.mode | (s.sync.empty() ? 0 : 0x80000000u));
    h.u32le(static_cast<uint32_t>(s.frequency));
    h.u16le(static_cast<unsigned>(s.volume));
    h.u16le(static_cast<unsigned>(s.pan) & 0xFFFF);
    h.u16le(static_cast<unsigned>(s.priority));
    h.u16le(static_cast<unsigned>(s.channels));
    if (long_header) h.zeros(16);
    if (!s.sync.empty()) {
        h.tag("SYNC");
        h.u32le(static_cast<uint32_t>(s.sync.size()));
        for (const auto& p : s.sync) {
            h.u32le(p.first);
            char n[256] = {0};
            std::strncpy(n, p.second.c_str(), 255);
            h.raw(n, 256);
        }
    }
    return h;
}

inline Bytes Bank(const std::vector<BankSample>& samples, uint32_t flags = 0, bool sbk3 = true,
                  uint32_t version = 0x30000) {
    Bytes headers, data;
    for (const BankSample& s : samples) {
        headers.append(SampleHeader(s, version == 0x30001u));
        data.append(s.data);
    }
    Bytes b;
    b.tag(sbk3 ? "SBK3" : "SBK2");
    b.u32le(static_cast<uint32_t>(samples.size()));
    b.u32le(static_cast<uint32_t>(headers.size()));
    b.u32le(static_cast<uint32_t>(data.size()));
    if (sbk3) {
        b.u32le(version);
        b.u32le(flags);
    }
    b.append(headers);
    b.append(data);
    return b;
}

inline BankSample Pcm16Sample(const std::vector<int16_t>& v) {
    return BankSample{"ramp",
                      static_cast<uint32_t>(v.size()),
                      10,
                      19,
                      SND_16BITS | SND_SIGNED | SND_MONO | SND_LOOP_NORMAL,
                      32000,
                      200,
                      40,
                      120,
                      1,
                      Pcm16(v),
                      {}};
}

// ---- Ogg Vorbis ------------------------------------------------------------------------------------------

// Encodes interleaved 16-bit frames with libvorbisenc; `comments` are
// "NAME=value" lines.
inline Bytes EncodeOgg(const std::vector<int16_t>& pcm, int channels, int rate,
                       const std::vector<std::string>& comments = {}, float quality = 0.5f) {
    Bytes out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
        vorbis_info_clear(&vi);
        return out;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    for (const std::string& c : comments) vorbis_comment_add(&vc, c.c_str());
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 4321);
    ogg_packet header, comment, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    ogg_page page;
    auto put = [&](const ogg_page& p) {
        out.raw(p.header, static_cast<size_t>(p.header_len));
        out.raw(p.body, static_cast<size_t>(p.body_len));
    };
    while (ogg_stream_flush(&os, &page)) put(page);
    auto drain = [&] {
        ogg_packet op;
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &page)) put(page);
            }
        }
    };
    const size_t frames = pcm.size() / static_cast<size_t>(channels);
    for (size_t at = 0; at < frames; at += 1024) {
        const int n = static_cast<int>(std::min<size_t>(1024, frames - at));
        float** buffer = vorbis_analysis_buffer(&vd, n);
        for (int i = 0; i < n; i++)
            for (int c = 0; c < channels; c++) buffer[c][i] = pcm[(at + i) * channels + c] / 32768.0f;
        vorbis_analysis_wrote(&vd, n);
        drain();
    }
    vorbis_analysis_wrote(&vd, 0);
    drain();
    while (ogg_stream_flush(&os, &page)) put(page);
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

// The reference: every frame libvorbisfile's ov_read gives for the file.
inline std::vector<int16_t> DecodeOgg(const std::string& path, int* channels = nullptr, int* rate = nullptr) {
    std::vector<int16_t> pcm;
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) != 0) return pcm;
    if (channels) *channels = ov_info(&vf, -1)->channels;
    if (rate) *rate = static_cast<int>(ov_info(&vf, -1)->rate);
    char buffer[8192];
    for (;;) {
        const long n = ov_read(&vf, buffer, sizeof(buffer), 0, 2, 1, nullptr);
        if (n <= 0) break;
        const int16_t* v = reinterpret_cast<const int16_t*>(buffer);
        pcm.insert(pcm.end(), v, v + n / 2);
    }
    ov_clear(&vf);
    return pcm;
}

// A tone whose period divides its length, so that it loops without a seam.
inline std::vector<int16_t> Tone(int frames, int channels, int period, int amplitude = 12000) {
    std::vector<int16_t> v(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; i++)
        for (int c = 0; c < channels; c++)
            v[static_cast<size_t>(i) * channels + c] =
                static_cast<int16_t>(amplitude * std::sin(2 * M_PI * (i % period) / period + c * 0.5));
    return v;
}

inline void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// ---- a small IMA ADPCM encoder (the decoder's inverse) ---------------------------------------------

static const int kSteps[89] = {7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
                               25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
                               88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
                               307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
                               1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
                               3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
                               12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
static const int kIndex[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

struct ImaState {
    int predictor = 0;
    int index = 0;
    // Encodes one value and returns the nibble; `decoded` gets what a decoder makes of it.
    int Encode(int value, int16_t* decoded) {
        int step = kSteps[index];
        int diff = value - predictor;
        int nibble = 0;
        if (diff < 0) {
            nibble = 8;
            diff = -diff;
        }
        int delta = step >> 3;
        if (diff >= step) {
            nibble |= 4;
            diff -= step;
            delta += step;
        }
        if (diff >= step >> 1) {
            nibble |= 2;
            diff -= step >> 1;
            delta += step >> 1;
        }
        if (diff >= step >> 2) {
            nibble |= 1;
            delta += step >> 2;
        }
        predictor += (nibble & 8) ? -delta : delta;
        if (predictor > 32767) predictor = 32767;
        if (predictor < -32768) predictor = -32768;
        index += kIndex[nibble & 7];
        if (index < 0) index = 0;
        if (index > 88) index = 88;
        *decoded = static_cast<int16_t>(predictor);
        return nibble;
    }
};

// Encodes `frames_per_block` frames per channel and block; `expected` gets the
// values a correct decoder must produce (interleaved like the input).
// Stereo blocks alternate 4-byte groups of left and right nibbles; mono blocks
// are one channel each. `multichannel` lays out one block per channel in turn.
inline Bytes ImaEncode(const std::vector<int16_t>& in, int channels, int frames_per_block,
                       std::vector<int16_t>* expected, bool multichannel = false) {
    const size_t frames = in.size() / static_cast<size_t>(channels);
    const size_t blocks = frames / static_cast<size_t>(frames_per_block);
    const int nibble_bytes = ((frames_per_block - 1) + 7) / 8 * 4;
    Bytes out;
    expected->assign(blocks * frames_per_block * channels, 0);
    for (size_t b = 0; b < blocks; b++) {
        std::vector<ImaState> st(static_cast<size_t>(channels));
        std::vector<std::vector<int>> nib(static_cast<size_t>(channels));
        for (int c = 0; c < channels; c++) {
            size_t f0 = b * frames_per_block;
            int16_t first = in[f0 * channels + c];
            st[c].predictor = first;
            st[c].index = static_cast<int>((b * 7 + c * 13) % 40);  // vary the starting step
            (*expected)[f0 * channels + c] = first;
            for (int i = 1; i < frames_per_block; i++) {
                int16_t dec;
                nib[c].push_back(st[c].Encode(in[(f0 + i) * channels + c], &dec));
                (*expected)[(f0 + i) * channels + c] = dec;
            }
            while (static_cast<int>(nib[c].size()) < nibble_bytes * 2) nib[c].push_back(0);
        }
        auto header = [&](Bytes& o, int c) {
            o.u16le(static_cast<uint16_t>(in[b * frames_per_block * channels + c]));
            o.u8(static_cast<unsigned>((b * 7 + c * 13) % 40));
            o.u8(0);
        };
        auto pack = [&](Bytes& o, int c, size_t from, size_t count) {
            for (size_t k = from; k < from + count; k += 2) o.u8(nib[c][k] | (nib[c][k + 1] << 4));
        };
        if (channels == 2 && !multichannel) {
            header(out, 0);
            header(out, 1);
            for (int g = 0; g < nibble_bytes / 4; g++) {
                pack(out, 0, g * 8, 8);
                pack(out, 1, g * 8, 8);
            }
        } else {
            for (int c = 0; c < channels; c++) {
                header(out, c);
                pack(out, c, 0, nib[c].size());
            }
        }
    }
    return out;
}

// ---- a small IT sample compressor --------------------------------------------------------------------

class BitWriter {
public:
    void Put(uint32_t v, int bits) {
        for (int i = 0; i < bits; i++) {
            if (pos_ % 8 == 0) bytes_.push_back(0);
            bytes_.back() |= static_cast<unsigned char>(((v >> i) & 1) << (pos_ % 8));
            pos_++;
        }
    }
    std::vector<unsigned char>& bytes() { return bytes_; }

private:
    std::vector<unsigned char> bytes_;
    size_t pos_ = 0;
};

// Compresses 8-bit (bits 8) or 16-bit (bits 16) values, choosing the
// narrowest width for every delta, so width changes of all three kinds occur.
inline Bytes ItCompress(const std::vector<int>& values, int bits, bool it215) {
    const int top = bits + 1;
    const int block_frames = bits == 8 ? 0x8000 : 0x4000;
    const int mask = bits == 8 ? 0xFF : 0xFFFF;
    Bytes out;
    for (size_t start = 0; start < values.size(); start += block_frames) {
        size_t end = std::min(values.size(), start + static_cast<size_t>(block_frames));
        BitWriter w;
        int width = top;
        int prev1 = 0, prev2 = 0;
        auto fits = [&](int d, int wd) {
            if (wd >= top) return true;
            if (wd < 7) return d > -(1 << (wd - 1)) && d < (1 << (wd - 1));
            if (wd == bits) {  // the full width: every value but the reserved ones
                int border = (mask >> 1) - (bits == 8 ? 4 : 8);
                int v = d & mask;
                return !(v > border && v <= border + (bits == 8 ? 8 : 16));
            }
            // 7..bits-1: sign-extended values outside the reserved band
            int border = (mask >> (top - wd)) - (bits == 8 ? 4 : 8);
            int v = d & ((1 << wd) - 1);
            if (v > border && v <= border + (bits == 8 ? 8 : 16)) return false;
            return d >= -(1 << (wd - 1)) && d < (1 << (wd - 1));
        };
        auto change = [&](int to) {
            if (width < 7) {
                w.Put(1u << (width - 1), width);
                w.Put(static_cast<uint32_t>(to < width ? to - 1 : to - 2), bits == 8 ? 3 : 4);
            } else if (width < top) {
                int border = (mask >> (top - width)) - (bits == 8 ? 4 : 8);
                w.Put(static_cast<uint32_t>(border + (to < width ? to : to - 1)), width);
            } else {
                w.Put((1u << bits) | static_cast<uint32_t>(to - 1), width);
            }
            width = to;
        };
        for (size_t i = start; i < end; i++) {
            int target = values[i];
            int d1 = it215 ? ((target - prev2) - prev1) : (target - prev1);
            // wrap to the sample width as the decoder's sums do
            d1 = bits == 8 ? static_cast<int8_t>(d1) : static_cast<int16_t>(d1);
            int need = top;
            for (int wd = 1; wd <= bits; wd++)
                if (fits(d1, wd)) {
                    need = wd;
                    break;
                }
            if (need != width) change(need);
            w.Put(static_cast<uint32_t>(d1) & ((1u << width) - 1) & static_cast<uint32_t>(mask), width);
            if (it215) {
                prev1 = bits == 8 ? static_cast<int8_t>(prev1 + d1) : static_cast<int16_t>(prev1 + d1);
                prev2 = bits == 8 ? static_cast<int8_t>(prev2 + prev1) : static_cast<int16_t>(prev2 + prev1);
            } else {
                prev1 = target;
            }
        }
        out.u16le(static_cast<unsigned>(w.bytes().size()));
        out.append(w.bytes());
    }
    return out;
}

// What the mixer hands a post-mix callback, kept: 32-bit accumulators,
// `channels` per frame, frame after frame.
struct Capture {
    std::vector<int32_t> values;
    int channels = 2;
};

inline void* CaptureCallback(void*, void* current, int length, void* param) {
    Capture* c = static_cast<Capture*>(param);
    const int32_t* v = static_cast<const int32_t*>(current);
    c->values.insert(c->values.end(), v, v + static_cast<size_t>(length) * c->channels);
    return current;
}

}  // namespace sndtest

#endif
