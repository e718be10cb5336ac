// Feeds arbitrary bytes to the MPEG audio decoder the way the file glue
// does: every position with an accepted header is decoded as a frame, so
// hostile side information, reservoir references and Layer II allocations
// meet the decoder with whatever follows them. Nothing may be read or
// written outside the decoder's record and the caller's buffers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/mpeg_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool built = (mpeg_decoder_init_tables(), true);
    (void)built;
    if (size < 1) return 0;
    MPEG_DECODER* d = mpeg_decoder_create();
    if (!d) return 0;
    d->output_float = data[0] & 1;
    const bool skip_output = (data[0] & 2) != 0;
    static float pcm[1152 * 2];
    data++;
    size--;
    for (size_t pos = 0; pos + 4 <= size;) {
        int body = 0;
        if (!mpeg_decode_header(d, data + pos, nullptr, nullptr, &body) || pos + 4 + static_cast<size_t>(body) > size) {
            d->pending_body = 0;
            pos++;
            continue;
        }
        // The frame in a buffer of its exact size, so a read past it shows.
        std::vector<unsigned char> frame(data + pos, data + pos + 4 + body);
        int bytes = 0;
        mpeg_decode_frame(d, frame.data(), skip_output ? nullptr : pcm, &bytes);
        if ((data[pos + 3] & 0x0F) == 0x0F) mpeg_reset(d);
        pos += 4 + static_cast<size_t>(body);
    }
    mpeg_decoder_free(d);
    return 0;
}
