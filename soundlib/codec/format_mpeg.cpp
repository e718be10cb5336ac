// MPEG audio files (Layers II and III, bare or inside a RIFF/WAVE wrapper
// with format tag 0x50 or 0x55): the reader that finds the first frame, the
// exact frame scan, the stream fill with its resynchronisation, and the
// whole-file decode into a sample.
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codec/format_codecs.h"
#include "codec/format_wav.h"
#include "codec/mpeg_decoder.h"
#include "core/snd_sample.h"
#include "core/snd_state.h"
#include "system/system_file.h"
#include "system/system_memory.h"

static const char kSndSource[] = "format_mpeg";

namespace {

constexpr int kSearchRun = 4096;
constexpr int kRawBlock = 5000;
constexpr int kMaxFrameOut = 4608;

// A header test that leaves the stream's decoder alone (the first-layer lock
// is its own).
bool probe(const unsigned char* h, int* body, int* channels = nullptr, int* rate = nullptr, int* layer = nullptr) {
    MPEG_DECODER d = {};
    d.previous_body = -1;
    if (!mpeg_decode_header(&d, h, rate, channels, body)) return false;
    if (layer) *layer = d.frame.layer;
    return true;
}

bool is_sync(const unsigned char* h) { return h[0] == 0xFF && (h[1] & 0xE0) == 0xE0; }

struct Found {
    int start = 0;  // first frame, from the window's base
    int body = 0;
    int channels = 0;
    int rate = 0;
    int layer = 0;
};

// The first header at or after `start` whose frame is followed by another
// header (or by the end of the data).
bool find_first_frame(SND_FILE* file, int start, int64_t data_end, Found* found) {
    int64_t run_start = start;
    for (int64_t pos = start; pos < data_end; pos++) {
        if (pos - run_start >= kSearchRun) return false;
        unsigned char h[4];
        snd_file_seek(file, static_cast<int>(pos), SEEK_SET);
        if (!snd_file_read_exact(file, h, 4)) return false;
        Found f;
        if (!probe(h, &f.body, &f.channels, &f.rate, &f.layer)) continue;
        const int64_t next = pos + 4 + f.body;
        unsigned char n[4];
        snd_file_seek(file, static_cast<int>(next > INT_MAX ? INT_MAX : next), SEEK_SET);
        int nbody = 0;
        if (next >= data_end || !snd_file_read_exact(file, n, 4) || probe(n, &nbody)) {
            f.start = static_cast<int>(pos);
            *found = f;
            return true;
        }
        run_start = pos + 1;
    }
    return false;
}

// Walks the data frame by frame: the exact decoded length in bytes, and the
// offset of every frame from `start` when `table` is given. The file
// position is restored.
int64_t frame_scan(SND_FILE* file, int start, int64_t data_end, int frame_bytes, std::vector<int>* table) {
    const int restore = snd_file_tell(file);
    int64_t total = 0;
    for (int64_t pos = start; pos < data_end;) {
        unsigned char h[4];
        snd_file_seek(file, static_cast<int>(pos), SEEK_SET);
        if (!snd_file_read_exact(file, h, 4)) break;
        int body = 0;
        if (probe(h, &body) && pos + 4 + body <= data_end) {
            total += frame_bytes;
            if (table) table->push_back(static_cast<int>(pos - start));
            pos += 4 + body;
        } else {
            pos++;
        }
    }
    snd_file_seek(file, restore, SEEK_SET);
    return total;
}

// Reads the frame at the file position into `buffer` (header and body).
bool read_frame(SND_FILE* file, unsigned char* buffer, int size, int body) {
    return 4 + body <= size && snd_file_read_exact(file, buffer + 4, body);
}

// Reads the next frame from the file position into `buffer` (header then
// body): a header the parser rejects moves one byte on, and once the data
// lost step a header must also be followed by another sync pattern. False
// at the end of the data or on a short read.
bool next_frame(SND_FILE* file, MPEG_DECODER* decoder, unsigned char* buffer, int size, int64_t data_end) {
    bool resync = false;
    for (;;) {
        const int pos = snd_file_tell(file);
        if (pos >= data_end || !snd_file_read_exact(file, buffer, 4)) return false;
        int body = 0;
        bool ok = mpeg_decode_header(decoder, buffer, nullptr, nullptr, &body) != 0;
        if (ok && resync) {
            unsigned char next[4];
            snd_file_seek(file, pos + 4 + body, SEEK_SET);
            ok = snd_file_read_exact(file, next, 4) && is_sync(next);
            snd_file_seek(file, pos + 4, SEEK_SET);
        }
        if (ok) return body > 0 && read_frame(file, buffer, size, body);
        decoder->pending_body = 0;
        snd_file_seek(file, pos + 1, SEEK_SET);
        resync = true;
    }
}

}  // namespace

int snd_mpeg_frame_bytes(void* codec) { return codec ? static_cast<MPEG_DECODER*>(codec)->frame_bytes : 0; }

void snd_mpeg_reset(void* codec) { mpeg_reset(static_cast<MPEG_DECODER*>(codec)); }

int snd_mpeg_close(void* codec) {
    if (!codec) return 0;
    mpeg_decoder_free(static_cast<MPEG_DECODER*>(codec));
    return 1;
}

int snd_mpeg_open(SND_FILE* file, unsigned int mode, SND_TAG**, SND_STREAM_FORMAT* format) {
    MPEG_DECODER* decoder = mpeg_decoder_create();
    if (!decoder) {
        snd_error_set(SND_ERR_MEMORY);
        return 0;
    }
    auto reject = [&](int code) {
        mpeg_decoder_free(decoder);
        snd_error_set(code);
        return 0;
    };
    // A RIFF wrapper must say MPEG; it also gives the data and a loop.
    int data_start = 0, data_length = 0;
    SND_LOOP loop = {0, 0};
    unsigned char magic[4];
    snd_file_seek(file, 0, SEEK_SET);
    if (snd_file_read_exact(file, magic, 4) && std::memcmp(magic, "RIFF", 4) == 0) {
        unsigned char fmt[SND_WAV_FORMAT_BYTES];
        int fact = 0;
        snd_file_seek(file, 0, SEEK_SET);
        if (!snd_wav_parse(file, fmt, &data_start, &data_length, &fact, nullptr, &loop))
            return reject(SND_ERR_FILE_FORMAT);
        const unsigned tag = snd_get_u16le(fmt);
        if (tag != SND_WAV_MPEG && tag != SND_WAV_MPEG_LAYER3) return reject(SND_ERR_FILE_FORMAT);
    }
    const int size = snd_file_window_size(file);
    const bool sized = data_length > 0;
    int64_t data_end = sized ? static_cast<int64_t>(data_start) + data_length : size;
    if (data_end > size) data_end = size;

    Found found;
    if (!find_first_frame(file, data_start, data_end, &found)) return reject(SND_ERR_FILE_FORMAT);
    data_start = found.start;
    const int channels = found.channels;

    // The first frame tells the decoded bytes per frame.
    unsigned char frame[kRawBlock];
    std::vector<unsigned char> pcm(kMaxFrameOut * 2);
    int per_frame = 0;
    snd_file_seek(file, data_start, SEEK_SET);
    if (snd_file_read_exact(file, frame, 4) && read_frame(file, frame, kRawBlock, found.body)) {
        const int error = SND_ERROR.load();
        if (!mpeg_decode_frame(decoder, frame, pcm.data(), &per_frame)) per_frame = 0;
        snd_error_set(error);  // the frame count below stands in for a frame that did not decode
    }
    if (per_frame <= 0) per_frame = channels == 2 ? 4608 : 2304;
    decoder->frame_bytes = per_frame;

    int64_t pcm_bytes;
    int* table = nullptr;
    int table_count = 0;
    if (mode & SND_MPEGACCURATE) {
        std::vector<int> offsets;
        pcm_bytes = frame_scan(file, data_start, data_end, per_frame, &offsets);
        if (pcm_bytes <= 0) return reject(SND_ERR_FILE_FORMAT);
        table = static_cast<int*>(SND_MEM_ALLOC(static_cast<int>(sizeof(int) * offsets.size())));
        if (!table) return reject(SND_ERR_MEMORY);
        std::memcpy(table, offsets.data(), sizeof(int) * offsets.size());
        table_count = static_cast<int>(offsets.size());
        decoder->pcm_length = pcm_bytes > INT_MAX ? INT_MAX : static_cast<int>(pcm_bytes);
    } else {
        const int64_t frame_length = (found.body + 4 + 1) & ~1;
        pcm_bytes = (data_end - data_start) * per_frame / frame_length;
    }
    if (pcm_bytes > INT_MAX) pcm_bytes = INT_MAX;

    format->mode = (mode & ~0x1F8u) | SND_16BITS | SND_SIGNED | (channels == 1 ? SND_MONO : SND_STEREO);
    format->rate = found.rate;
    format->data_start = data_start;
    format->data_length = static_cast<int>(data_end - data_start);
    format->pcm_bytes = pcm_bytes;
    format->codec = decoder;
    format->raw_block = kRawBlock;
    format->decode_bytes = kMaxFrameOut;
    format->block_align = 0;
    format->frame_table = table;
    format->frame_count = table_count;
    format->loop_start = loop.start;
    format->loop_end = loop.end;
    // Multiplied first: whole seconds would lose the rest.
    const int64_t ms = pcm_bytes / 2 / channels * 1000 / found.rate;
    format->length_ms = ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
    decoder->first_layer = found.layer;
    mpeg_reset(decoder);
    snd_file_seek(file, data_start, SEEK_SET);
    return 1;
}

int snd_mpeg_read(void* codec, SND_FILE* file, void* raw, int rawsize, void* dst, int* bytes) {
    MPEG_DECODER* decoder = static_cast<MPEG_DECODER*>(codec);
    unsigned char* buffer = static_cast<unsigned char*>(raw);
    const int room = *bytes;
    *bytes = 0;
    if (!decoder || !buffer || rawsize < 8 || !file || room < kMaxFrameOut) return 0;
    if (!next_frame(file, decoder, buffer, rawsize, INT64_MAX)) return 0;
    int out = 0;
    if (!mpeg_decode_frame(decoder, buffer, dst, &out)) out = 0;
    *bytes = out;
    return 1;
}

SND_SAMPLE* snd_mpeg_load(int index, SND_FILE* file, unsigned int mode, int* error) {
    SND_STREAM_FORMAT format;
    if (!snd_mpeg_open(file, mode, nullptr, &format)) {
        *error = SND_ERR_FILE_FORMAT;
        return nullptr;
    }
    MPEG_DECODER* decoder = static_cast<MPEG_DECODER*>(format.codec);
    SND_MEM_FREE(format.frame_table);
    const bool stereo = (format.mode & SND_STEREO) != 0;
    const int per_frame = stereo ? 4608 : 2304;
    decoder->frame_bytes = per_frame;
    const int64_t data_end = static_cast<int64_t>(format.data_start) + format.data_length;
    int64_t pcm = decoder->pcm_length > 0 ? decoder->pcm_length
                                          : frame_scan(file, format.data_start, data_end, per_frame, nullptr);
    if (pcm <= 0) {
        *error = SND_ERROR.load() ? SND_ERROR.load() : SND_ERR_FILE_FORMAT;
        mpeg_decoder_free(decoder);
        return nullptr;
    }
    const int frames = static_cast<int>(pcm / 2 / (stereo ? 2 : 1));
    unsigned int samplemode = format.mode;
    if (stereo && (mode & (SND_FORCEMONO | SND_HW3D))) samplemode &= ~SND_HW3D;
    SND_SAMPLE* s = SND_Sample_Alloc(index, frames, samplemode, format.rate, 255, stereo ? -1 : 128, 255);
    if (!s) {
        *error = SND_ERROR.load();
        mpeg_decoder_free(decoder);
        return nullptr;
    }
    void *p1, *p2;
    unsigned int l1, l2;
    int64_t done = 0;
    int decode_error = SND_ERR_NONE;
    if (SND_Sample_Lock(s, 0, snd_sample_data_bytes(s), &p1, &p2, &l1, &l2)) {
        unsigned char* out = static_cast<unsigned char*>(p1);
        std::vector<unsigned char> frame(kRawBlock);
        std::vector<unsigned char> scratch(kMaxFrameOut * 2);
        snd_file_seek(file, format.data_start, SEEK_SET);
        while (done < l1) {
            if (!next_frame(file, decoder, frame.data(), kRawBlock, data_end)) break;
            int made = 0;
            // Decoded into scratch: a frame never writes past the sample's end.
            if (!mpeg_decode_frame(decoder, frame.data(), scratch.data(), &made)) {
                decode_error = SND_ERROR.load();
                if (decode_error == SND_ERR_MEDIAPLAYER) break;
                continue;
            }
            const int64_t take = made < static_cast<int64_t>(l1) - done ? made : static_cast<int64_t>(l1) - done;
            std::memcpy(out + done, scratch.data(), static_cast<size_t>(take));
            done += take;
        }
        SND_Sample_Unlock(s, p1, p2, l1, l2);
    }
    mpeg_decoder_free(decoder);
    const int frame_size = stereo ? 4 : 2;
    if (done < frame_size) {
        SND_Sample_Free(s);
        *error = decode_error ? decode_error : SND_ERR_FILE_BAD;
        return nullptr;
    }
    if (done / frame_size < static_cast<int64_t>(s->length)) {
        s->length = static_cast<unsigned int>(done / frame_size);
        s->loop_length = s->length;
    }
    if (format.loop_start || format.loop_end) {
        SND_Sample_SetLoopPoints(s, static_cast<int>(format.loop_start), static_cast<int>(format.loop_end));
        if (!(mode & SND_LOOP_OFF)) SND_Sample_SetMode(s, SND_LOOP_NORMAL);
    } else {
        SND_Sample_SetLoopPoints(s, 0, static_cast<int>(s->length) - 1);
    }
    *error = SND_ERR_NONE;
    return s;
}
