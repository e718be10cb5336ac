// The MPEG audio decoder.
#include "mpeg_decoder.h"

#include <new>

#include "format_codecs.h"
#include "snd_state.h"
#include "system_memory.h"

// Creates and frees MPEG decoders and parses four-byte frame headers into the decoder's frame
// record. A good header leaves the size of the frame's body in pending_body. mpeg_decode_frame
// takes that size, parsing the header itself when none is pending, and moves it to previous_body.
// mpeg_reset drops both sizes but keeps the layer the decoder has settled on.
static const char kSndSource[] = "mpeg_decoder";

// Three groups of three, indexed by samplerate_index: 0 to 2 when lsf is 0, 3 to 5 when lsf is 1,
// 6 to 8 for mpeg25.
const int mpeg_samplerates[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

// kbit/s by lsf, layer (I, II, III) and bitrate index.
static const int kBitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};

MPEG_DECODER* mpeg_decoder_create(void) {
    void* mem = SND_MEM_CALLOC(static_cast<int>(sizeof(MPEG_DECODER)));
    if (!mem) return nullptr;
    MPEG_DECODER* d = new (mem) MPEG_DECODER();
    // -1 marks that no frame came before; mpeg_reset restores the same value.
    d->previous_body = -1;
    return d;
}

void mpeg_decoder_free(MPEG_DECODER* decoder) {
    if (!decoder) return;
    // The object was built by placement new in SND_MEM_CALLOC memory, so it is destroyed by hand
    // and its memory returned separately.
    decoder->~MPEG_DECODER();
    SND_MEM_FREE(decoder);
}

// Placeholder: the decoder builds its tables here.
void mpeg_decoder_init_tables(void) {}

// For FF FB 90 00 the result is lsf 0, layer 3, 44100 Hz and bitrate index 9 (128 kbit/s), so the
// body is 128 * 144000 / 44100 - 4 = 413 bytes. On a return of 0 some frame fields, *rate and
// *channels may already be written, but pending_body and *body are not.
int mpeg_decode_header(MPEG_DECODER* d, const unsigned char* h, int* rate, int* channels, int* body) {
    const uint32_t w = (static_cast<uint32_t>(h[0]) << 24) | (static_cast<uint32_t>(h[1]) << 16) |
                       (static_cast<uint32_t>(h[2]) << 8) | h[3];
    d->header = w;
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
    MPEG_FRAME& f = d->frame;
    if (w & (1u << 20)) {
        f.lsf = 1 - static_cast<int>((w >> 19) & 1);
        f.mpeg25 = 0;
    } else {
        f.lsf = 1;
        f.mpeg25 = 1;
    }
    const int layer = 4 - static_cast<int>((w >> 17) & 3);
    if (layer != 2 && layer != 3) return 0;
    f.layer = layer;
    // The first accepted layer is kept for the decoder's life, and headers of another layer are
    // refused.
    if (d->first_layer == 0) d->first_layer = layer;
    if (layer != d->first_layer) return 0;
    const int rate_bits = static_cast<int>((w >> 10) & 3);
    if (rate_bits == 3) return 0;
    f.samplerate_index = f.mpeg25 ? 6 + rate_bits : rate_bits + 3 * f.lsf;
    const int sr = mpeg_samplerates[f.samplerate_index];
    if (rate) *rate = sr;
    f.error_protection = (w & (1u << 16)) ? 0 : 1;
    f.bitrate_index = static_cast<int>((w >> 12) & 0xF);
    f.padding = static_cast<int>((w >> 9) & 1);
    f.private_bit = static_cast<int>((w >> 8) & 1);
    f.mode = static_cast<int>((w >> 6) & 3);
    f.mode_extension = static_cast<int>((w >> 4) & 3);
    f.rights = static_cast<int>((w >> 3) & 1);
    f.copy = static_cast<int>((w >> 2) & 1);
    f.emphasis = static_cast<int>(w & 3);
    f.channels = f.mode == 3 ? 1 : 2;
    if (channels) *channels = f.channels;
    if (f.bitrate_index == 0) return 0;  // free format
    const int kbps = kBitrates[f.lsf][layer - 1][f.bitrate_index];
    // The 4 taken off is the header itself. Bitrate index 15 gives 0 kbit/s and a negative size,
    // which the next test refuses.
    const int size = layer == 2 ? kbps * 144000 / sr + f.padding - 4 : kbps * 144000 / (sr << f.lsf) + f.padding - 4;
    if (size < 16) return 0;
    f.body_size = size;
    d->pending_body = size;
    if (body) *body = size;
    return 1;
}

// Placeholder: the Layer II and Layer III decoding replaces this; until then
// no frame decodes and the caller is told the codec is missing.
int mpeg_decode_frame(MPEG_DECODER* d, const unsigned char* frame, void*, int*) {
    if (!d->pending_body && !mpeg_decode_header(d, frame, nullptr, nullptr, nullptr)) return 0;
    d->previous_body = d->pending_body;
    d->pending_body = 0;
    snd_error_set(SND_ERR_MEDIAPLAYER);
    return 0;
}

void mpeg_reset(MPEG_DECODER* d) {
    if (!d) return;
    d->pending_body = 0;
    d->previous_body = -1;
}
