// The IT song loader: the header, orders, instruments (old and new
// formats), samples (plain, compressed, stereo) and the packed patterns,
// which stay packed until the player unpacks them row by row.
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/format_it.h"
#include "codec/snd_sample_upload.h"
#include "core/snd_sample.h"
#include "core/snd_state.h"
#include "music/music_it.h"

using namespace music_it;

namespace {

// Copies one envelope out of the image and forces its indexes into range, so a player can index
// value and tick without checks of its own. Values are stored as raw bytes 0 to 255; the caller
// clamps or signs them afterwards, since only it knows which of the three envelopes this is.
void read_envelope(const Image& img, size_t at, ItEnvelope& env, bool pitch) {
    const unsigned f = img.u8(at);
    // Loop and sustain swap places between the file's bits and the kept ones: file flags 3 (on,
    // loop) become 5, and 5 (on, sustain) become 3. Copying the byte unchanged would exchange the
    // two.
    env.flags =
        ((f & 1) ? kEnvOn : 0) | ((f & 2) ? kEnvLoop : 0) | ((f & 4) ? kEnvSustain : 0) | ((f & 8) ? kEnvCarry : 0);
    env.nodes = clampi(static_cast<int>(img.u8(at + 1)), 0, kEnvNodes);
    // With no nodes the last index is 0, not -1, so the loop and sustain points stay valid array
    // indexes.
    const int last = env.nodes > 0 ? env.nodes - 1 : 0;
    env.loop_start = clampi(static_cast<int>(img.u8(at + 2)), 0, last);
    env.loop_end = clampi(static_cast<int>(img.u8(at + 3)), 0, last);
    env.sus_start = clampi(static_cast<int>(img.u8(at + 4)), 0, last);
    env.sus_end = clampi(static_cast<int>(img.u8(at + 5)), 0, last);
    for (int i = 0; i < kEnvNodes; i++) {
        // Each node takes three bytes, a value and a 16-bit tick: node 2 has its value at at + 12
        // and its tick at at + 13. All 25 are read whatever the node count is.
        const unsigned raw = img.u8(at + 6 + 3 * i);
        env.value[i] = static_cast<int>(raw);
        env.tick[i] = static_cast<int>(img.u16(at + 7 + 3 * i));
    }
    // One node gives no segment to step along, so such an envelope is switched off.
    if (env.nodes < 2) env.flags &= ~kEnvOn;
    // Bit 128 of the pitch envelope marks its nodes as filter values, which must not bend the
    // pitch.
    if (pitch && (f & 128)) env.flags &= ~kEnvOn;
}

// Reinterprets the raw bytes as signed: 224 becomes -32, while 0 to 127 stay as they are. It must
// run after read_envelope, which leaves them unsigned.
void sign_envelope(ItEnvelope& env) {
    for (int& v : env.value) v = static_cast<int8_t>(static_cast<uint8_t>(v));
}

bool fail(int error) {
    snd_error_set(error);
    return false;
}

// A load that fails half-way leaves the record as it found it: with error 10
// the next loader is tried on the same record.
bool fail_load(MUSIC_MODULE* m, int error) {
    for (SND_SAMPLE*& smp : m->samples)
        if (smp) {
            SND_Sample_Free(smp);
            smp = nullptr;
        }
    m->samples.clear();
    m->patterns.clear();
    m->orders.clear();
    m->channels.clear();
    m->num_orders = m->num_patterns = m->num_instruments = 0;
    m->type = 0;
    // The tick routine and both hooks go together with format_data: song_of casts that pointer
    // unchecked, so a hook left behind would work on a null song.
    m->tick_routine = nullptr;
    m->play_hook = nullptr;
    m->stop_hook = nullptr;
    m->format_data.reset();
    // The error is set last, so nothing the frees do to the error state can replace it.
    return fail(error);
}

// Uploads one sample's data: `src` holds at most `avail` bytes as stored.
void upload_sample(SND_SAMPLE* smp, const unsigned char* src, size_t avail, unsigned source_mode, bool stereo,
                   bool wide) {
    // The frame count comes from the library sample, whose length was already cut to what the file
    // and the memory budget allow.
    const int frames = static_cast<int>(smp->length);
    const int width = wide ? 2 : 1;
    const bool compressed = (source_mode & (SND_IT214 | SND_IT215)) != 0;
    // The error state found here is put back on both ways out, so an upload that goes wrong does
    // not change the result of the load.
    const int error = SND_GetError();
    // Plain data have a known size, so any surplus up to the next sample is trimmed. Compressed
    // data cannot be trimmed this way, as their stored size does not follow from the frame count.
    if (!compressed && avail > static_cast<size_t>(frames) * width * (stereo ? 2 : 1))
        avail = static_cast<size_t>(frames) * width * (stereo ? 2 : 1);
    if (!stereo) {
        snd_sample_upload_range(smp, src, 0, static_cast<int>(avail > INT_MAX ? INT_MAX : avail), source_mode);
        snd_error_set(error);
        return;
    }
    // Stereo data are stored one plane after the other; the library's are interleaved.
    std::vector<unsigned char> planes(static_cast<size_t>(frames) * width * 2, 0);
    // The buffer starts zeroed, so a plane that is cut short or never reached plays as silence.
    const int it215 = (source_mode & SND_IT215) != 0;
    size_t used = 0;
    for (int plane = 0; plane < 2; plane++) {
        unsigned char* out = planes.data() + static_cast<size_t>(plane) * frames * width;
        if (compressed) {
            const int n = wide ? snd_it_decompress16(src + used, avail - used, out, frames, it215)
                               : snd_it_decompress8(src + used, avail - used, out, frames, it215);
            // A decoder failure ends the loop but not the load: what was decoded so far is still
            // uploaded. Otherwise the result is the number of source bytes used, which is where
            // the second plane begins.
            if (n < 0) break;
            used += static_cast<size_t>(n);
        } else {
            const size_t bytes = static_cast<size_t>(frames) * width;
            const size_t have = avail - used < bytes ? avail - used : bytes;
            std::memcpy(out, src + used, have);
            used += have;
        }
    }
    std::vector<unsigned char> interleaved(planes.size());
    // With 100 frames of 16 bits, frame 3 of plane 1 moves from byte (100 + 3) * 2 = 206 to byte
    // (3 * 2 + 1) * 2 = 14.
    for (int i = 0; i < frames; i++)
        for (int plane = 0; plane < 2; plane++)
            std::memcpy(&interleaved[(static_cast<size_t>(i) * 2 + plane) * width],
                        &planes[(static_cast<size_t>(plane) * frames + i) * width], width);
    // The planes are already decoded, so the compression bits must go or the upload would try to
    // decode them again. Decoded values are signed whatever the file's convert flag says.
    unsigned plain = source_mode & ~(SND_IT214 | SND_IT215);
    if (compressed) plain = (plain & ~SND_UNSIGNED) | SND_SIGNED;
    snd_sample_upload_range(smp, interleaved.data(), 0, static_cast<int>(interleaved.size()), plain);
    snd_error_set(error);
}

}  // namespace

const MUSIC_NOTE* music_it_row(MUSIC_MODULE* m) {
    // The type is checked before the cast, because format_data holds other record types for other
    // formats.
    return m && m->type == 4 && m->format_data ? song_of(m).row : nullptr;
}

bool music_load_it(MUSIC_MODULE* m, const unsigned char* data, size_t size) {
    const Image img{data, size};
    // The record is still untouched here, so plain fail is enough; from the next step on, failures
    // go through fail_load.
    if (size < 192 || std::memcmp(data, "IMPM", 4) != 0) return fail(SND_ERR_FILE_FORMAT);
    auto song = std::make_shared<ItSong>();
    ItSong& s = *song;
    // The song shares ownership from the start, and the local pointer keeps s valid while loading
    // goes on.
    m->format_data = song;
    m->type = 4;
    m->tick_routine = it_tick;
    m->play_hook = it_start;
    m->stop_hook = release_all;
    m->master_volume = 256;
    m->restart_order = 0;
    reset_unpacking(s, -1);

    img.text(4, 26, m->name);
    const unsigned file_orders = img.u16(32), file_instruments = img.u16(34), file_samples = img.u16(36);
    const unsigned file_patterns = img.u16(38);
    m->format_version = static_cast<int>(img.u16(42));
    m->flags = img.u16(44);
    m->default_global_volume = clampi(static_cast<int>(img.u8(48)), 0, 128);
    // The file's 0 to 128 is doubled onto the 0 to 256 scale of master_volume: 48 becomes 96, and
    // anything above 128 stops at 256.
    m->master_volume = clampi(2 * static_cast<int>(img.u8(49)), 0, 256);
    // A zero speed or tempo falls back to the usual 6 and 125.
    m->default_speed = img.u8(50) ? static_cast<int>(img.u8(50)) : 6;
    m->default_tempo = img.u8(51) ? static_cast<int>(img.u8(51)) : 125;
    for (int c = 0; c < kChannels; c++) {
        m->default_pan[c] = static_cast<unsigned char>(img.u8(64 + c));
        m->default_volume[c] = static_cast<unsigned char>(img.u8(128 + c));
    }

    // Orders: kept up to the last entry that is not an end marker.
    const unsigned orders = file_orders > 256 ? 256 : file_orders;
    int kept = 0, highest = -1;
    // Orders 0, 1, 255, 2, 255, 255 give kept = 4 and highest = 2: the inner end marker stays, the
    // trailing ones go. A skip marker (254) is kept but does not count as a pattern number.
    for (unsigned i = 0; i < orders; i++) {
        const unsigned o = img.u8(192 + i);
        if (o != kOrderEnd) kept = static_cast<int>(i) + 1;
        if (o<kOrderSkip&& static_cast<int>(o)> highest) highest = static_cast<int>(o);
    }
    for (int i = 0; i < kept; i++) m->orders.push_back(static_cast<int>(img.u8(192 + i)));
    // There is at least one order, so num_orders is never 0.
    if (m->orders.empty()) m->orders.push_back(kOrderEnd);
    m->num_orders = static_cast<int>(m->orders.size());
    // The tables are located with the counts as the file states them, not the clamped ones, since
    // the file lays them out by its own counts.
    const size_t instrument_table = 192 + file_orders;
    const size_t sample_table = instrument_table + 4 * static_cast<size_t>(file_instruments);
    const size_t pattern_table = sample_table + 4 * static_cast<size_t>(file_samples);
    // Once all three tables are known to lie inside the image, offsets read from them are real
    // entries and not padding zeros.
    if (pattern_table + 4 * static_cast<size_t>(file_patterns) > size) return fail_load(m, SND_ERR_FILE_BAD);
    // Pattern numbers in the orders are bytes below the markers: at most 254 patterns play.
    const int patterns =
        clampi(highest + 1 > static_cast<int>(file_patterns) ? highest + 1 : static_cast<int>(file_patterns), 0, 254);
    // Orders may name patterns the file does not hold: with 3 stored and a highest order of 9 the
    // count is 10, and patterns 3 to 9 are made empty further down.
    m->num_patterns = patterns;
    m->channels.assign(kChannels, MUSIC_CHANNEL());

    // Instruments and samples are numbered by a byte in the patterns.
    const int instruments = clampi(static_cast<int>(file_instruments), 0, 255);
    m->num_instruments = instruments;
    s.instruments.resize(instruments);
    for (int i = 0; i < instruments; i++) {
        const size_t at = img.u32(instrument_table + 4 * i);
        if (at + 4 > size || std::memcmp(data + at, "IMPI", 4) != 0) return fail_load(m, SND_ERR_FILE_FORMAT);
        ItInstrument& ins = s.instruments[i];
        ins.nna = clampi(static_cast<int>(img.u8(at + 17)), 0, 3);
        ins.dct = clampi(static_cast<int>(img.u8(at + 18)), 0, 3);
        ins.dca = clampi(static_cast<int>(img.u8(at + 19)), 0, 2);
        ins.fadeout = static_cast<int>(img.u16(at + 20));
        ins.pitch_pan_separation = static_cast<int8_t>(img.u8(at + 22));
        ins.pitch_pan_centre = static_cast<int>(img.u8(at + 23));
        ins.global_volume = clampi(static_cast<int>(img.u8(at + 24)), 0, 128);
        ins.default_pan = static_cast<int>(img.u8(at + 25));
        ins.random_volume = static_cast<int>(img.u8(at + 26));
        ins.random_pan = static_cast<int>(img.u8(at + 27));
        ins.sample_count = static_cast<int>(img.u8(at + 30));
        img.text(at + 32, 26, ins.name);
        for (int k = 0; k < 120; k++) {
            const unsigned note = img.u8(at + 64 + 2 * k), smp = img.u8(at + 65 + 2 * k);
            // A key mapped to a note outside 0 to 119 plays as itself.
            ins.key_note[k] = static_cast<uint8_t>(note < 120 ? note : k);
            ins.key_sample[k] = static_cast<uint8_t>(smp);
        }
        read_envelope(img, at + 304, ins.env[0], false);
        read_envelope(img, at + 386, ins.env[1], false);
        read_envelope(img, at + 468, ins.env[2], true);
        // Volume nodes run from 0 to 64; pan and pitch nodes swing around zero and are therefore
        // signed instead.
        for (int& v : ins.env[0].value) v = clampi(v, 0, 64);
        sign_envelope(ins.env[1]);
        sign_envelope(ins.env[2]);
    }

    // Sample headers.
    const int samples = clampi(static_cast<int>(file_samples), 0, 255);
    m->samples.assign(samples, nullptr);
    s.samples.resize(samples);
    // What the last pass needs from each header. Data are uploaded only after all headers are
    // read, because the stored size of one sample depends on where the next one begins.
    struct Pending {
        size_t at = 0;
        uint32_t length = 0;
        unsigned flags = 0, convert = 0;
    };
    std::vector<Pending> pending(samples);
    size_t budget = 16 * size + (16u << 20);
    for (int i = 0; i < samples; i++) {
        const size_t at = img.u32(sample_table + 4 * i);
        if (at + 4 > size || std::memcmp(data + at, "IMPS", 4) != 0) return fail_load(m, SND_ERR_FILE_FORMAT);
        ItSampleInfo& info = s.samples[i];
        const unsigned flags = img.u8(at + 18);
        const int volume = clampi(static_cast<int>(img.u8(at + 19)), 0, 64);
        info.global_volume = clampi(static_cast<int>(img.u8(at + 17)), 0, 64);
        info.default_pan = static_cast<int>(img.u8(at + 47));
        uint32_t length = img.u32(at + 48);
        uint32_t loop_start = img.u32(at + 52);
        const uint32_t loop_end = img.u32(at + 56);
        // A missing rate becomes 8363, and the cap keeps the value within an int.
        info.c5 = img.u32(at + 60) ? static_cast<int>(img.u32(at + 60) > 9999999u ? 9999999u : img.u32(at + 60)) : 8363;
        info.sus_start = img.u32(at + 64);
        info.sus_end = img.u32(at + 68);
        const uint32_t data_at = img.u32(at + 72);
        info.vib_speed = static_cast<int>(img.u8(at + 76));
        info.vib_depth = static_cast<int>(img.u8(at + 77));
        info.vib_rate = static_cast<int>(img.u8(at + 78));
        info.vib_wave = static_cast<int>(img.u8(at + 79)) & 3;
        const bool wide = (flags & 2) != 0, stereo = (flags & 4) != 0, compressed = (flags & 8) != 0;
        // No more frames than the data could hold (a compressed value takes at
        // least one bit).
        const size_t frame_bytes = static_cast<size_t>(wide ? 2 : 1) * (stereo ? 2 : 1);
        // An offset past the end leaves nothing available, which brings the length to 0 and the
        // slot to null. With 1000 bytes left, 16-bit stereo allows 250 frames, or 8000 when
        // compressed.
        const size_t avail = data_at < size ? size - data_at : 0;
        const size_t most = compressed ? avail * 8 : avail / frame_bytes;
        if (length > most) length = static_cast<uint32_t>(most);
        // Samples that all claim the same data could still ask for far more
        // than any real song: all of them together get at most 16 times the
        // file (and 16 MB) of sample memory.
        const size_t room = budget / frame_bytes;
        if (length > room) length = static_cast<uint32_t>(room);
        // This cannot go below zero, because length was just limited to budget / frame_bytes.
        budget -= static_cast<size_t>(length) * frame_bytes;
        char name[27];
        img.text(at + 20, 26, name);
        // Recorded even for an empty sample, so that pending keeps the same indexes as m->samples.
        pending[i] = {data_at, length, flags, img.u8(at + 46)};
        if (!length) continue;
        bool loop = (flags & 16) != 0 && loop_end > loop_start && loop_start < length;
        // The file's loop end is exclusive. For length 1000, start 200 and end 1200 the loop is
        // 800 frames long, and the library, which takes the last frame inclusively, gets 200 to
        // 999.
        uint32_t loop_length = loop ? (loop_end > length ? length : loop_end) - loop_start : length;
        if (!loop || loop_length == 0) loop_start = 0, loop_length = length, loop = false;
        const unsigned loop_mode = !loop ? SND_LOOP_OFF : (flags & 64) ? SND_LOOP_BIDI : SND_LOOP_NORMAL;
        const unsigned mode =
            (wide ? SND_16BITS : SND_8BITS) | (stereo ? SND_STEREO : SND_MONO) | SND_SIGNED | loop_mode;
        SND_SAMPLE* smp = SND_Sample_Alloc(SND_UNMANAGED, static_cast<int>(length), mode, info.c5, volume, 128, 255);
        if (!smp) return fail_load(m, SND_GetError() == SND_ERR_MEMORY ? SND_ERR_MEMORY : SND_ERR_VERSION);
        // Stored at once, so that a failure at a later sample frees this one in fail_load.
        m->samples[i] = smp;
        snd_sample_set_name(smp, name);
        smp->music_base_rate = info.c5;
        smp->default_volume = volume;
        if (loop)
            SND_Sample_SetLoopPoints(smp, static_cast<int>(loop_start), static_cast<int>(loop_start + loop_length - 1));
    }

    // Patterns, kept packed.
    s.packed.resize(patterns);
    m->patterns.assign(patterns, MUSIC_PATTERN());
    for (int p = 0; p < patterns; p++) {
        // A pattern named only by an order gets offset 0 and so takes the same path as one the
        // file marks as empty.
        const size_t at = p < static_cast<int>(file_patterns) ? img.u32(pattern_table + 4 * p) : 0;
        if (!at || at + 8 > size) {
            // An empty pattern: 64 rows, each a lone end-of-row byte.
            m->patterns[p].rows = 64;
            s.packed[p].assign(64, 0);
            continue;
        }
        const size_t length = img.u16(at);
        const int rows = static_cast<int>(img.u16(at + 2));
        m->patterns[p].rows = rows < 1 ? 1 : rows > 256 ? 256 : rows;
        // A pattern cut off by the end of the file keeps the bytes that are there; its row count
        // is unaffected.
        const size_t have = size - (at + 8) < length ? size - (at + 8) : length;
        s.packed[p].assign(data + at + 8, data + at + 8 + have);
    }

    // Sample data.
    for (int i = 0; i < samples; i++) {
        SND_SAMPLE* smp = m->samples[i];
        const Pending& pd = pending[i];
        if (!smp || pd.at >= size) continue;
        const bool wide = (pd.flags & 2) != 0, stereo = (pd.flags & 4) != 0;
        const size_t decoded = static_cast<size_t>(pd.length) * (wide ? 2 : 1) * (stereo ? 2 : 1);
        // The stored size runs to the next sample's data (the file's end for the last).
        size_t next = size;
        // Samples without data are passed over, as their offsets say nothing about where this one
        // ends.
        for (int k = i + 1; k < samples; k++)
            if (pending[k].length) {
                next = pending[k].at;
                break;
            }
        // Never less than the decoded size unless the file ends first. For data at 5000 that
        // decode to 1000 bytes, a next sample at 7000 gives 2000, while one at 5600, or one lying
        // before this, gives 1000.
        size_t stored = next > pd.at && next - pd.at > decoded ? next - pd.at : decoded;
        if (stored > size - pd.at) stored = size - pd.at;
        unsigned source = (wide ? SND_16BITS : SND_8BITS) | (stereo ? SND_STEREO : SND_MONO) |
                          ((pd.convert & 1) ? SND_SIGNED : SND_UNSIGNED);
        // The newer compression needs both a compatible version of at least 0x215 and convert bit
        // 4; otherwise the data are decoded the older way.
        if (pd.flags & 8) source |= (m->format_version >= 0x215 && (pd.convert & 4)) ? SND_IT215 : SND_IT214;
        upload_sample(smp, data + pd.at, stored, source, stereo, wide);
    }
    return true;
}
