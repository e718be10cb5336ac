/*
 * Turns float samples into the bytes of a complete sound file in memory, and can level a sound
 * beforehand. Both encoders read the interleaved samples of a Pcm, leave it unchanged and return a
 * new buffer. The WAV path writes a header computed from the sample count and then the samples;
 * the Ogg path feeds chunks to libvorbis and collects the finished pages. Levelling works in
 * place, so it has to run before encoding to have an effect.
 */
#include "Audio.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace datagen {

namespace {

// Writes the low byte first whatever the host's byte order: 0x1234 becomes 34 12. Bits above the
// sixteenth are dropped.
void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void putTag(std::vector<uint8_t>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

// Clamps before scaling, since 1.5 would give 49151, too large for 16 bits. The scale is
// symmetric: -1 becomes -32767.
int16_t toS16(float v) {
    float c = std::max(-1.0f, std::min(1.0f, v));
    return int16_t(std::lround(c * 32767.0f));
}

}  // namespace

std::vector<uint8_t> encodeWav(const Pcm& pcm) {
    uint32_t dataBytes = uint32_t(pcm.samples.size() * 2);
    std::vector<uint8_t> b;
    b.reserve(44 + dataBytes);
    putTag(b, "RIFF");
    // The size leaves out the tag and the size field themselves: the 44 header bytes less 8.
    put32(b, 36 + dataBytes);
    putTag(b, "WAVE");
    putTag(b, "fmt ");
    put32(b, 16);
    put16(b, 1);  // PCM
    put16(b, uint32_t(pcm.channels));
    put32(b, uint32_t(pcm.rate));
    // Bytes per second; 22050 Hz mono gives 44100.
    put32(b, uint32_t(pcm.rate * pcm.channels * 2));
    put16(b, uint32_t(pcm.channels * 2));
    put16(b, 16);
    putTag(b, "data");
    put32(b, dataBytes);
    for (float s : pcm.samples) put16(b, uint16_t(toS16(s)));
    return b;
}

std::vector<uint8_t> encodeOgg(const Pcm& pcm, float quality, int serial) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, pcm.channels, pcm.rate, quality) != 0) {
        // Nothing but `vi` is set up yet, so it alone is released before the throw.
        vorbis_info_clear(&vi);
        throw std::runtime_error("vorbis encoder refused the format");
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "ENCODER", "zibro_datagen");
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);

    std::vector<uint8_t> out;
    // A page points into memory that the stream reuses, so its bytes are copied out at once.
    auto emit = [&](const ogg_page& og) {
        out.insert(out.end(), og.header, og.header + og.header_len);
        out.insert(out.end(), og.body, og.body + og.body_len);
    };
    ogg_packet header, headerComm, headerCode;
    vorbis_analysis_headerout(&vd, &vc, &header, &headerComm, &headerCode);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &headerComm);
    ogg_stream_packetin(&os, &headerCode);
    // Flushing forces the three headers out now, so that the audio begins on a new page.
    ogg_page og;
    while (ogg_stream_flush(&os, &og) != 0) emit(og);

    const size_t frames = pcm.frames();
    const size_t chunk = 4096;
    size_t pos = 0;
    bool eos = false;
    while (!eos) {
        // Becomes 0 when the input is used up: 5000 frames give 4096, 904 and then 0. Writing 0
        // frames tells the encoder that the sound has ended; an empty sound gets there on the
        // first pass.
        size_t n = std::min(chunk, frames - pos);
        if (n == 0) {
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buf = vorbis_analysis_buffer(&vd, int(n));
            for (size_t i = 0; i < n; ++i)
                for (int c = 0; c < pcm.channels; ++c)
                    buf[c][i] = pcm.samples[(pos + i) * size_t(pcm.channels) + size_t(c)];
            vorbis_analysis_wrote(&vd, int(n));
            pos += n;
        }
        // A chunk may complete no block or several, so blocks, packets and pages are each drained
        // until none is left.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &og) != 0) {
                    emit(og);
                    if (ogg_page_eos(&og)) eos = true;
                }
            }
        }
        if (n == 0 && !eos) {
            // Everything is flushed once the end-of-stream page is out.
            while (ogg_stream_flush(&os, &og) != 0) {
                emit(og);
                if (ogg_page_eos(&og)) eos = true;
            }
            // Ends the loop even if no page carried the end mark.
            eos = true;
        }
    }
    // Released in reverse order of setup, as the later states refer to the earlier ones.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

void normalize(Pcm& pcm, float peak, float fadeMs) {
    float m = 0;
    for (float s : pcm.samples) m = std::max(m, std::fabs(s));
    // Silence is left as it is, which avoids dividing by zero.
    if (m > 0) {
        float k = peak / m;
        for (float& s : pcm.samples) s *= k;
    }
    if (fadeMs > 0) {
        // At 22050 Hz, 3 ms is 66 frames. The limit of a quarter keeps the two fades from
        // overlapping and gives sounds under four frames none.
        size_t fade = std::min(pcm.frames() / 4, size_t(pcm.rate * fadeMs / 1000.0f));
        size_t frames = pcm.frames();
        for (size_t i = 0; i < fade; ++i) {
            // The first and last frames become 0. A peak that lies within a fade ends up below
            // `peak`.
            float g = float(i) / float(fade);
            for (int c = 0; c < pcm.channels; ++c) {
                pcm.samples[i * size_t(pcm.channels) + size_t(c)] *= g;
                pcm.samples[(frames - 1 - i) * size_t(pcm.channels) + size_t(c)] *= g;
            }
        }
    }
}

}  // namespace datagen
