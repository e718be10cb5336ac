// Our tracker players against libopenmpt, an independent player used only in
// the tests, on the same file: the order and row sequence and the length of
// the song, where each note starts (to the tick), and the loudness envelope
// of one channel rendered alone. Any format's tests use these with their own
// fixture writers.
#ifndef MUSIC_REFERENCE_H
#define MUSIC_REFERENCE_H

#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>

#include <cmath>
#include <cstddef>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "SndTestSupport.h"
#include "core/snd_channel.h"
#include "core/snd_software.h"
#include "core/snd_state.h"
#include "music/music.h"

namespace musicref {

using Position = std::pair<int, int>;   // order, row
using NoteStart = std::pair<int, int>;  // tick, module channel

inline MUSIC_MODULE* Load(const sndtest::Bytes& b) {
    return MUSIC_LoadSongEx(reinterpret_cast<const char*>(b.data()), 0, static_cast<int>(b.size()), SND_LOADMEMORY,
                            nullptr, 0);
}

// ---- order and row sequence ------------------------------------------------------------------------

// Each (order, row) that libopenmpt plays, in order, until the song ends.
inline std::vector<Position> ReferenceRows(const sndtest::Bytes& bytes, double* seconds) {
    openmpt::module ref(bytes.data(), bytes.size());
    ref.set_repeat_count(0);
    *seconds = ref.get_duration_seconds();
    std::vector<Position> rows;
    std::vector<float> buffer(441);
    Position last(-1, -1);
    int ticks_left = 100000;
    while (ticks_left-- > 0) {
        // At its end the reference reports order 0 again: positions count
        // only while there is song left.
        if (ref.get_position_seconds() >= *seconds - 1e-6) break;
        const Position now(ref.get_current_order(), ref.get_current_row());
        if (now != last) rows.push_back(now);
        last = now;
        if (ref.read(44100, buffer.size(), buffer.data()) == 0) break;
    }
    return rows;
}

// The same from our player, ticked directly; and the playing time.
inline std::vector<Position> OurRows(MUSIC_MODULE* m, double* seconds) {
    std::vector<Position> rows;
    Position last(-1, -1);
    long long samples = 0;
    MUSIC_SetLooping(m, 0);
    MUSIC_PlaySong(m);
    for (int i = 0; i < 100000 && m->playing; i++) {
        m->tick_routine(m);
        if (!m->playing) break;
        const Position now(m->order, m->row);
        if (now != last) rows.push_back(now);
        last = now;
        samples += m->samples_per_tick;
        if (m->finished && m->tick == 0) break;
    }
    *seconds = samples / 44100.0;
    return rows;
}

// The row sequences agree, and the lengths within 30 ms.
inline void CompareRows(const sndtest::Bytes& bytes, const std::string& name) {
    double ref_seconds = 0, our_seconds = 0;
    const std::vector<Position> ref = ReferenceRows(bytes, &ref_seconds);
    MUSIC_MODULE* m = Load(bytes);
    ASSERT_NE(nullptr, m) << name;
    const std::vector<Position> ours = OurRows(m, &our_seconds);
    MUSIC_FreeSong(m);
    size_t same = 0;
    while (same < ref.size() && same < ours.size() && ref[same] == ours[same]) same++;
    EXPECT_EQ(ref.size(), ours.size()) << name;
    if (same < ref.size() || same < ours.size()) {
        ADD_FAILURE() << name << ": first difference at row " << same << ": reference "
                      << (same < ref.size() ? ref[same].first : -1) << "/"
                      << (same < ref.size() ? ref[same].second : -1) << ", ours "
                      << (same < ours.size() ? ours[same].first : -1) << "/"
                      << (same < ours.size() ? ours[same].second : -1);
    }
    EXPECT_NEAR(ref_seconds, our_seconds, 0.03) << name;
}

// ---- where notes start --------------------------------------------------------------------------------

// Tick by tick at a fixed tempo of 125 (882 frames a tick at 44100 Hz), with
// samples that are short one-shot blips: in the reference a note start shows
// as a rise of the channel's level meter; in ours as a library channel that
// (re)started: every tick each playing channel is moved to a marker frame
// first, and a start puts it elsewhere. Starts closer than two ticks on one
// channel do not show on the reference's meter.
inline std::vector<NoteStart> ReferenceStarts(const sndtest::Bytes& bytes, int channels, int ticks) {
    openmpt::module ref(bytes.data(), bytes.size());
    ref.set_repeat_count(0);
    std::vector<NoteStart> starts;
    std::vector<float> buffer(882);
    std::vector<float> last(static_cast<size_t>(channels), 0.0f);
    for (int t = 0; t < ticks; t++) {
        if (ref.read(44100, buffer.size(), buffer.data()) == 0) break;
        for (int c = 0; c < channels; c++) {
            const float vu = ref.get_current_channel_vu_mono(c);
            if (vu > last[static_cast<size_t>(c)] + 0.01f) starts.emplace_back(t, c);
            last[static_cast<size_t>(c)] = vu;
        }
    }
    return starts;
}

inline std::vector<NoteStart> OurStarts(MUSIC_MODULE* m, int ticks) {
    constexpr unsigned kMarker = 33;  // inside every fixture sample
    std::vector<NoteStart> starts;
    const int channels = MUSIC_GetNumChannels(m);
    MUSIC_SetLooping(m, 0);
    MUSIC_PlaySong(m);
    for (int t = 0; t < ticks && m->playing; t++) {
        std::vector<int> before(static_cast<size_t>(channels));
        std::vector<SND_SAMPLE*> sample(static_cast<size_t>(channels));
        for (size_t c = 0; c < before.size(); c++) {
            before[c] = MUSIC_GetRealChannel(m, static_cast<int>(c));
            sample[c] = before[c] >= 0 ? SND_GetCurrentSample(before[c]) : nullptr;
            // Through the channel's own operation: SND_SetCurrentPosition
            // refuses a channel that a song's voice holds.
            if (sample[c]) {
                SND_CHANNEL* ch = &snd_state->channels[before[c]];
                ch->ops.set_position(ch, kMarker);
            }
        }
        m->tick_routine(m);
        for (size_t c = 0; c < before.size(); c++) {
            const int now = MUSIC_GetRealChannel(m, static_cast<int>(c));
            SND_SAMPLE* playing = now >= 0 ? SND_GetCurrentSample(now) : nullptr;
            if (playing && (now != before[c] || playing != sample[c] || SND_GetCurrentPosition(now) != kMarker))
                starts.emplace_back(t, static_cast<int>(c));
        }
    }
    return starts;
}

// Both players start the same notes on the same ticks; at least `at_least`
// of them, so that a fixture that plays nothing cannot pass.
inline void CompareNoteStarts(const sndtest::Bytes& bytes, const std::string& name, size_t at_least, int ticks = 400) {
    MUSIC_MODULE* m = Load(bytes);
    ASSERT_NE(nullptr, m) << name;
    const std::vector<NoteStart> ours = OurStarts(m, ticks);
    const int channels = MUSIC_GetNumChannels(m);
    MUSIC_FreeSong(m);
    const std::vector<NoteStart> ref = ReferenceStarts(bytes, channels, ticks);
    EXPECT_GE(ref.size(), at_least) << name;
    if (ref == ours) return;
    std::ostringstream text;
    text << name << ": note starts (tick, channel) differ\n  reference:";
    for (const NoteStart& s : ref) text << " " << s.first << "/" << s.second;
    text << "\n  ours:     ";
    for (const NoteStart& s : ours) text << " " << s.first << "/" << s.second;
    ADD_FAILURE() << text.str();
}

// ---- loudness of one channel -----------------------------------------------------------------------------

// RMS of the mono sum of each tick of one module channel rendered alone, as a
// share of its loudest tick. Tempo 125 throughout (882 frames a tick).
inline std::vector<double> Normalised(std::vector<double> v) {
    double top = 0;
    for (double x : v) top = x > top ? x : top;
    if (top > 0)
        for (double& x : v) x /= top;
    return v;
}

inline std::vector<double> ReferenceLoudness(const sndtest::Bytes& bytes, int solo, int channels, int ticks) {
    openmpt::module_ext ref(bytes.data(), bytes.size());
    ref.set_repeat_count(0);
    // Linear interpolation, as our mixer does.
    ref.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 2);
    auto* interactive = static_cast<openmpt::ext::interactive*>(ref.get_interface(openmpt::ext::interactive_id));
    for (int c = 0; c < channels && c < ref.get_num_channels(); c++) interactive->set_channel_mute_status(c, c != solo);
    std::vector<double> rms;
    std::vector<float> buffer(2 * 882);
    for (int t = 0; t < ticks; t++) {
        if (ref.read_interleaved_stereo(44100, 882, buffer.data()) == 0) break;
        double sum = 0;
        for (size_t i = 0; i < buffer.size(); i += 2) {
            const double mono = 0.5 * (buffer[i] + buffer[i + 1]);
            sum += mono * mono;
        }
        rms.push_back(std::sqrt(sum / 882));
    }
    return Normalised(rms);
}

// Ours: each tick the song's tick routine runs, every library channel of the
// song but the solo channel's voice is turned down, and the song's channels
// are mixed for the tick (what the mixer does between two ticks).
inline std::vector<double> OurLoudness(MUSIC_MODULE* m, int solo, int ticks) {
    const int width = snd_state->mixer->channels == 2 ? 2 : 1;
    std::vector<double> rms;
    MUSIC_SetLooping(m, 0);
    MUSIC_PlaySong(m);
    std::vector<int32_t> buffer;
    for (int t = 0; t < ticks && m->playing; t++) {
        m->tick_routine(m);
        if (!m->playing) break;
        const int frames = m->samples_per_tick;
        const int keep = MUSIC_GetRealChannel(m, solo);
        buffer.assign(static_cast<size_t>(frames) * width, 0);
        snd_mixer_lock();
        for (SND_LINK* l = m->unit.channels.next; l && l != &m->unit.channels; l = l->next) {
            SND_CHANNEL* ch = reinterpret_cast<SND_CHANNEL*>(reinterpret_cast<char*>(l) - offsetof(SND_CHANNEL, link));
            if (ch->index != keep) ch->ops.set_volume(ch, 0);
        }
        snd_software_mix_list(&m->unit.channels, buffer.data(), frames);
        snd_mixer_unlock();
        double sum = 0;
        for (int i = 0; i < frames; i++) {
            const double mono = width == 2 ? 0.5 * (static_cast<double>(buffer[2 * i]) + buffer[2 * i + 1]) : buffer[i];
            sum += mono * mono;
        }
        rms.push_back(std::sqrt(sum / frames));
    }
    return Normalised(rms);
}

// The two envelopes agree tick by tick within `tolerance` of the loudest
// tick, but for at most one tick in twenty (volume ramps and resampling
// differ between the players).
inline void CompareLoudness(const sndtest::Bytes& bytes, int solo, const std::string& name, double tolerance = 0.15,
                            int ticks = 400) {
    MUSIC_MODULE* m = Load(bytes);
    ASSERT_NE(nullptr, m) << name;
    const int channels = MUSIC_GetNumChannels(m);
    const std::vector<double> ours = OurLoudness(m, solo, ticks);
    MUSIC_FreeSong(m);
    const std::vector<double> ref = ReferenceLoudness(bytes, solo, channels, ticks);
    ASSERT_GT(ref.size(), 10u) << name;
    // The reference may render a few ticks past the end of the last row.
    EXPECT_GE(ref.size() + 1, ours.size()) << name;
    EXPECT_LE(ref.size(), ours.size() + 6) << name;
    const size_t n = ref.size() < ours.size() ? ref.size() : ours.size();
    size_t off = 0;
    std::ostringstream text;
    for (size_t t = 0; t < n; t++)
        if (std::fabs(ref[t] - ours[t]) > tolerance) {
            if (off < 12) text << " tick " << t << ": " << ref[t] << " vs " << ours[t] << ";";
            off++;
        }
    EXPECT_LE(off, n / 20) << name << ": loudness (reference vs ours) differs at" << text.str();
}

}  // namespace musicref

#endif
