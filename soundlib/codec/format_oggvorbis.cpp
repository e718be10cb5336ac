// Ogg Vorbis through libvorbisfile, which reads through the library's own
// file layer: the reader that stream opens and sample loads offer a file to,
// the stream's fill, seek and close, and the whole-file decode into a sample.
#include <vorbis/vorbisfile.h>

#include <climits>
#include <cstring>
#include <new>

#include "codec/format_codecs.h"
#include "codec/snd_tag.h"
#include "core/snd_sample.h"
#include "core/snd_state.h"
#include "system/system_file.h"
#include "system/system_memory.h"

// Decodes Ogg Vorbis to signed 16-bit sound, with one heap-allocated OggVorbis_File as the whole
// codec state. open_decoder creates it, snd_ogg_open hands it on in format->codec, and the read,
// seek and close calls take it back as an opaque pointer. libvorbisfile pulls its input through
// the callbacks from the SND_FILE, which must stay open for as long as the decoder reads or seeks.
// snd_ogg_load builds on snd_ogg_open, decodes until the sample is full and closes the decoder
// itself.
static const char kSndSource[] = "format_oggvorbis";

namespace {

size_t file_read(void* ptr, size_t size, size_t count, void* source) {
    if (!size || !count) return 0;
    // Keeps size * count within an int: with size 1, a request for 3,000,000,000 items is cut to
    // 2,147,483,647 and comes back as a short read.
    if (count > static_cast<size_t>(INT_MAX) / size) count = static_cast<size_t>(INT_MAX) / size;
    const int got = snd_file_read(ptr, 1, static_cast<int>(size * count), static_cast<SND_FILE*>(source));
    // Like fread, counts whole items: 10 bytes read with size 4 give 2. A failed read gives 0.
    return got > 0 ? static_cast<size_t>(got) / size : 0;
}

// Only the offset's low 32 bits reach the file layer (its positions are 32-bit).
int file_seek(void* source, ogg_int64_t offset, int whence) {
    return snd_file_seek(static_cast<SND_FILE*>(source), static_cast<int>(offset), whence) < 0 ? -1 : 0;
}

long file_tell(void* source) { return snd_file_tell(static_cast<SND_FILE*>(source)); }

// The null close entry leaves the SND_FILE with whoever opened it.
const ov_callbacks kFileCallbacks = {file_read, file_seek, nullptr, file_tell};

OggVorbis_File* open_decoder(SND_FILE* file) {
    unsigned char magic[4];
    snd_file_seek(file, 0, SEEK_SET);
    if (!snd_file_read_exact(file, magic, 4) || std::memcmp(magic, "OggS", 4) != 0) {
        snd_error_set(SND_ERR_FILE_FORMAT);
        return nullptr;
    }
    void* mem = SND_MEM_CALLOC(static_cast<int>(sizeof(OggVorbis_File)));
    if (!mem) {
        snd_error_set(SND_ERR_MEMORY);
        return nullptr;
    }
    // Placement new keeps the struct in the library's own memory, so it must go back through
    // SND_MEM_FREE and not delete.
    OggVorbis_File* vf = new (mem) OggVorbis_File();
    // The signature check moved the position 4 bytes on, and libvorbisfile starts reading wherever
    // the file stands.
    snd_file_seek(file, 0, SEEK_SET);
    // A failed open has already cleared the decoder's inner state, so just the struct's memory is
    // left to free.
    if (ov_open_callbacks(file, vf, nullptr, 0, kFileCallbacks) < 0) {
        SND_MEM_FREE(vf);
        snd_error_set(SND_ERR_FILE_FORMAT);
        return nullptr;
    }
    return vf;
}

}  // namespace

int snd_ogg_close(void* codec) {
    if (!codec) return 0;
    OggVorbis_File* vf = static_cast<OggVorbis_File*>(codec);
    vf->datasource = nullptr;
    // ov_clear frees what libvorbisfile allocated inside the struct but not the struct, which is
    // freed after it.
    ov_clear(vf);
    SND_MEM_FREE(vf);
    return 1;
}

int snd_ogg_open(SND_FILE* file, unsigned int mode, SND_TAG** tags, SND_STREAM_FORMAT* format) {
    const int size = snd_file_window_size(file);
    OggVorbis_File* vf = open_decoder(file);
    if (!vf) return 0;
    const vorbis_info* info = ov_info(vf, -1);
    // Negative when the source cannot seek, which the test below refuses. The largest count let
    // through is 536,870,911 frames, or 2,147,483,644 bytes in stereo, so the int conversions in
    // snd_ogg_load hold.
    const ogg_int64_t pcm = ov_pcm_total(vf, -1);
    // Samples hold mono or stereo only; the decoded length must fit the
    // library's byte counts.
    if (!info || info->channels < 1 || info->channels > 2 || info->rate < 1 || pcm <= 0 || pcm > INT_MAX / 4) {
        snd_ogg_close(vf);
        snd_error_set(SND_ERR_FILE_FORMAT);
        return 0;
    }
    if (tags) snd_tag_from_vorbis(ov_comment(vf, -1), tags);
    format->mode = (mode & ~0x1F8u) | SND_16BITS | SND_SIGNED | (info->channels == 1 ? SND_MONO : SND_STEREO);
    format->rate = info->rate > INT_MAX ? INT_MAX : static_cast<int>(info->rate);
    format->data_length = size;
    format->pcm_bytes = pcm * 2 * info->channels;
    format->codec = vf;
    format->raw_block = 0;
    format->data_start = static_cast<int>(ov_raw_tell(vf));
    const double seconds = ov_time_total(vf, -1);
    // A failed or too long time total gives 0, because converting it to int would overflow or go
    // negative.
    format->length_ms = seconds > 0 && seconds < INT_MAX / 1000.0 ? static_cast<int>(seconds * 1000.0) : 0;
    return 1;
}

int snd_ogg_read(void* codec, void* dst, int* bytes) {
    OggVorbis_File* vf = static_cast<OggVorbis_File*>(codec);
    // Asks for little-endian, 2-byte, signed samples. One call may give far less than *bytes, so
    // the count written back matters; the end of the data and an error both give 0.
    const long got = vf && *bytes > 0 ? ov_read(vf, static_cast<char*>(dst), *bytes, 0, 2, 1, nullptr) : 0;
    *bytes = got > 0 ? static_cast<int>(got) : 0;
    return got > 0 ? 1 : 0;
}

int snd_ogg_seek(void* codec, int unit, int64_t value, int reset) {
    OggVorbis_File* vf = static_cast<OggVorbis_File*>(codec);
    if (!vf) return -1;
    // Unit 0 is a byte offset in the compressed file, other units are PCM frames. Without reset,
    // the lapping calls blend the old sound into the new position.
    if (unit == 0) return reset ? ov_raw_seek(vf, value) : ov_raw_seek_lap(vf, value);
    return reset ? ov_pcm_seek(vf, value) : ov_pcm_seek_lap(vf, value);
}

SND_SAMPLE* snd_ogg_load(int index, SND_FILE* file, unsigned int mode, int* error) {
    SND_STREAM_FORMAT format;
    SND_TAG* tags = nullptr;
    if (!snd_ogg_open(file, mode, &tags, &format)) {
        *error = SND_ERROR.load();
        return nullptr;
    }
    if (tags) snd_tag_free_all(&tags);
    OggVorbis_File* vf = static_cast<OggVorbis_File*>(format.codec);
    const int channels = (format.mode & SND_STEREO) ? 2 : 1;
    const int frames = static_cast<int>(format.pcm_bytes / 2 / channels);
    unsigned int samplemode = format.mode;
    if ((mode & SND_FORCEMONO) && channels == 2) samplemode &= ~SND_HW3D;
    SND_SAMPLE* s = SND_Sample_Alloc(index, frames, samplemode, format.rate, 255, channels == 2 ? -1 : 128, 255);
    if (!s) {
        *error = SND_ERROR.load();
        snd_ogg_close(vf);
        return nullptr;
    }
    s->codec_state = vf;
    void *p1, *p2;
    unsigned int l1, l2;
    if (SND_Sample_Lock(s, 0, snd_sample_data_bytes(s), &p1, &p2, &l1, &l2)) {
        char* out = static_cast<char*>(p1);
        unsigned int done = 0;
        // ov_read returns at most about a packet's worth at a time, so it is called until the
        // locked part is full.
        while (done < l1) {
            const long got = ov_read(vf, out + done, static_cast<int>(l1 - done), 0, 2, 1, nullptr);
            if (got <= 0) break;
            done += static_cast<unsigned int>(got);
        }
        std::memset(out + done, 0, l1 - done);  // a file shorter than it said: silence
        SND_Sample_Unlock(s, p1, p2, l1, l2);
    }
    SND_Sample_SetLoopPoints(s, 0, frames - 1);
    // Cleared before the decoder is freed, so the finished sample keeps no dangling pointer.
    s->codec_state = nullptr;
    snd_ogg_close(vf);
    *error = SND_ERR_NONE;
    return s;
}

// The window tables that libvorbis builds are its own business: its public
// calls build what they need on first use.
void snd_ogg_init(void) {}
