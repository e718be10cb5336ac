// The MPEG audio decoder: one frame at a time into signed 16-bit PCM,
// interleaved by channel. The file glue owns the decoder records, finds the
// frame boundaries, reads whole frames and calls the decoder once per frame.
#ifndef SND_MPEG_DECODER_H
#define SND_MPEG_DECODER_H

#include <cstdint>

// The fields of the last parsed frame header.
struct MPEG_FRAME {
    int channels;  // 1 or 2
    int lsf;       // 1 for MPEG-2 and MPEG 2.5
    int mpeg25;
    int layer;  // 2 or 3
    int error_protection;
    int bitrate_index;
    int samplerate_index;
    int padding;
    int private_bit;
    int mode;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    int mode_extension;
    int rights;
    int copy;
    int emphasis;
    int body_size;             // frame bytes after the 4 header bytes
    const short* alloc_table;  // Layer II allocation table
    int sblimit;               // Layer II: coded sub-bands
    int jsbound;               // Layer II: sub-bands below it carry both channels
};

struct MPEG_STATE;

struct MPEG_DECODER {
    int pending_body;   // body size of a header parsed and not yet decoded; 0 none
    int previous_body;  // -1: none since creation or reset
    MPEG_FRAME frame;
    uint32_t header;    // the last 4 header bytes read, big-endian
    int first_layer;    // 0 none yet; else the layer every later header must have
    int pcm_length;     // glue: the exact PCM length in bytes when known
    int frame_bytes;    // glue: decoded bytes per frame
    int output_float;   // 1: frames decode to float samples in [-1, 1] (measurements)
    MPEG_STATE* state;  // the decoding history; null in a header-only record
};

extern const int mpeg_samplerates[9];

// A zeroed record with no previous frame; null when memory runs out.
MPEG_DECODER* mpeg_decoder_create(void);
void mpeg_decoder_free(MPEG_DECODER* decoder);
void mpeg_decoder_init_tables(void);
// Parses 4 header bytes; 1 when accepted (the header becomes the pending
// one). Each output may be null.
int mpeg_decode_header(MPEG_DECODER* decoder, const unsigned char* header, int* rate, int* channels, int* body);
// Decodes one frame (4 header bytes then the body) into `pcm` (may be null);
// `bytes` receives the PCM bytes made. 1 on success.
int mpeg_decode_frame(MPEG_DECODER* decoder, const unsigned char* frame, void* pcm, int* bytes);
// One synthesis step: 32 sub-band values per channel (channel 1's `stride`
// values after channel 0's) into 32 interleaved output samples per channel.
// A null output moves the filter position on and leaves the history.
void mpeg_synth(MPEG_DECODER* decoder, void* pcm, const float* bands, int channels, int stride);
// The synthesis window D (512 coefficients), for measurements.
const float* mpeg_synth_window_table(void);
// Forgets the decoding history (after a jump in the data); null is ignored.
void mpeg_reset(MPEG_DECODER* decoder);

#endif
