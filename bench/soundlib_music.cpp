// Tracker-music rendering speed against libopenmpt, which renders the same
// files in the same run: a 4-channel MOD and a 32-channel IT, ten seconds of
// 44,100 Hz stereo per iteration. Ours runs the whole DSP chain block by
// block on the calling thread (output type 13). libopenmpt is set to the
// same work: 16-bit stereo with linear interpolation, no volume ramping and
// no dither, none of which our mixer does (its figure as it comes, with
// ramping and dither, is printed for information). Times are CPU times, so
// that other work on the machine counts less; the engines alternate in every
// round and each figure is the median of the rounds, with the spread.
// Both engines' voices are counted as they render: libopenmpt mixes more of
// them than ours (a cut note keeps sounding on a background channel until it
// fades), so its time on "equal work" covers more mixing than ours does.
// TARGET: our time at most 1.0 times libopenmpt's on equal work for each file.
#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchReport.h"
#include "core/snd_software.h"
#include "snd.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 10;
constexpr double kTarget = 1.0;

using Bytes = std::vector<unsigned char>;

void put16le(Bytes& b, size_t at, unsigned v) {
    b[at] = static_cast<unsigned char>(v & 255);
    b[at + 1] = static_cast<unsigned char>((v >> 8) & 255);
}
void put32le(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + static_cast<size_t>(i)] = static_cast<unsigned char>((v >> (8 * i)) & 255);
}

// A busy 4-channel MOD: 8 looping samples, a note on most rows of every
// channel, with vibrato, volume slides, arpeggio, portamento and retriggers.
Bytes MakeMod() {
    const int patterns = 8, channels = 4;
    Bytes b(1084, 0);
    std::memcpy(b.data(), "bench song", 10);
    const int lengths[8] = {4000, 6000, 2400, 8000, 3000, 5000, 1600, 7000};
    for (int i = 0; i < 8; i++) {
        unsigned char* h = b.data() + 20 + 30 * i;
        h[22] = static_cast<unsigned char>((lengths[i] / 2) >> 8);
        h[23] = static_cast<unsigned char>((lengths[i] / 2) & 255);
        h[25] = 64;
        h[26] = 0;
        h[27] = 100;  // loop from byte 200 to the end
        const int loop = (lengths[i] - 200) / 2;
        h[28] = static_cast<unsigned char>(loop >> 8);
        h[29] = static_cast<unsigned char>(loop & 255);
    }
    b[950] = 16;
    for (int o = 0; o < 16; o++) b[952 + o] = static_cast<unsigned char>(o % patterns);
    std::memcpy(b.data() + 1080, "M.K.", 4);
    static const int periods[12] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453};
    static const int effects[8][2] = {{0, 0},    {4, 0x46},   {0xA, 0x02}, {0, 0x37},
                                      {3, 0x08}, {0xE, 0x93}, {0xA, 0x20}, {4, 0x23}};
    for (int p = 0; p < patterns; p++)
        for (int r = 0; r < 64; r++)
            for (int c = 0; c < channels; c++) {
                const bool note = (r + c + p) % 3 != 1;
                const int period = note ? periods[(r * 5 + c * 7 + p) % 12] / ((c & 1) + 1) : 0;
                const int sample = note ? 1 + (c * 2 + p + r / 16) % 8 : 0;
                const int* fx = effects[(r + c * 3 + p) % 8];
                b.push_back(static_cast<unsigned char>((sample & 0xF0) | ((period >> 8) & 15)));
                b.push_back(static_cast<unsigned char>(period & 255));
                b.push_back(static_cast<unsigned char>(((sample & 15) << 4) | (fx[0] & 15)));
                b.push_back(static_cast<unsigned char>(fx[1]));
            }
    for (int i = 0; i < 8; i++)
        for (int k = 0; k < lengths[i]; k++) {
            const int v = ((k * (3 + i)) % 200) - 100;  // a sawtooth per sample
            b.push_back(static_cast<unsigned char>(v & 255));
        }
    return b;
}

// A 32-channel IT in sample mode: 16 looping 16-bit samples, every channel
// playing, with slides and vibrato; patterns packed cell by cell.
Bytes MakeIt() {
    const int channels = 32, samples = 16, patterns = 4, rows = 64, orders = 8;
    Bytes b(0xC0, 0);
    std::memcpy(b.data(), "IMPM", 4);
    std::memcpy(b.data() + 4, "bench song", 10);
    put16le(b, 0x20, orders + 1);
    put16le(b, 0x22, 0);
    put16le(b, 0x24, samples);
    put16le(b, 0x26, patterns);
    put16le(b, 0x28, 0x0214);
    put16le(b, 0x2A, 0x0214);
    put16le(b, 0x2C, 0x01 | 0x08);  // stereo, linear slides
    b[0x30] = 128;
    b[0x31] = 48;
    b[0x32] = 6;
    b[0x33] = 125;
    b[0x34] = 128;
    for (int c = 0; c < 64; c++) {
        b[0x40 + static_cast<size_t>(c)] = c < channels ? static_cast<unsigned char>((c * 9) % 65) : 128 + 32;
        b[0x80 + static_cast<size_t>(c)] = 64;
    }
    for (int o = 0; o < orders; o++) b.push_back(static_cast<unsigned char>(o % patterns));
    b.push_back(255);
    const size_t sample_offsets = b.size();
    b.resize(b.size() + 4 * (samples + patterns), 0);
    const int lengths[4] = {3000, 5000, 2000, 7000};
    std::vector<size_t> header_at;
    for (int s = 0; s < samples; s++) {
        put32le(b, sample_offsets + 4 * static_cast<size_t>(s), static_cast<uint32_t>(b.size()));
        header_at.push_back(b.size());
        Bytes h(0x50, 0);
        std::memcpy(h.data(), "IMPS", 4);
        h[0x11] = 64;
        h[0x12] = 0x01 | 0x02 | 0x10;  // present, 16-bit, looping
        h[0x13] = 64;
        h[0x2E] = 1;  // signed
        const int len = lengths[s % 4] + 37 * s;
        put32le(h, 0x30, static_cast<uint32_t>(len));
        put32le(h, 0x34, 100);
        put32le(h, 0x38, static_cast<uint32_t>(len));
        put32le(h, 0x3C, static_cast<uint32_t>(8363 + 500 * s));
        b.insert(b.end(), h.begin(), h.end());
    }
    for (int s = 0; s < samples; s++) {
        put32le(b, header_at[static_cast<size_t>(s)] + 0x48, static_cast<uint32_t>(b.size()));
        const int len = lengths[s % 4] + 37 * s;
        for (int k = 0; k < len; k++) {
            const int v = ((k * (5 + s)) % 4000 - 2000) * 8;
            b.push_back(static_cast<unsigned char>(v & 255));
            b.push_back(static_cast<unsigned char>((v >> 8) & 255));
        }
    }
    static const int commands[6][2] = {{0, 0}, {4, 0x02}, {8, 0x44}, {0, 0}, {5, 0x03}, {10, 0x37}};  // D, H, E, J
    for (int p = 0; p < patterns; p++) {
        put32le(b, sample_offsets + 4 * static_cast<size_t>(samples + p), static_cast<uint32_t>(b.size()));
        Bytes packed;
        for (int r = 0; r < rows; r++) {
            for (int c = 0; c < channels; c++) {
                const bool note = (r + c + p) % 4 == 0;
                const int* cmd = commands[(r + c + p) % 6];
                unsigned char mask = cmd[0] ? 8 : 0;
                if (note) mask |= 1 | 2;
                if (!mask) continue;
                packed.push_back(static_cast<unsigned char>((c + 1) | 128));
                packed.push_back(mask);
                if (note) {
                    packed.push_back(static_cast<unsigned char>(36 + (r * 7 + c * 5 + p) % 36));
                    packed.push_back(static_cast<unsigned char>(1 + (c + p) % samples));
                }
                if (cmd[0]) {
                    packed.push_back(static_cast<unsigned char>(cmd[0]));
                    packed.push_back(static_cast<unsigned char>(cmd[1]));
                }
            }
            packed.push_back(0);
        }
        const size_t at = b.size();
        b.resize(b.size() + 8, 0);
        put16le(b, at, static_cast<unsigned>(packed.size()));
        put16le(b, at + 2, rows);
        b.insert(b.end(), packed.begin(), packed.end());
    }
    return b;
}

const Bytes& Song(int which) {
    static const Bytes mod = MakeMod();
    static const Bytes it = MakeIt();
    return which == 0 ? mod : it;
}

const char* const kNames[2] = {"MOD 4 channels", "IT 32 channels"};
bool g_available[2] = {true, true};

// Voices sounding, summed over samples taken every 64 blocks of a run.
struct VoiceCount {
    double sum = 0;
    long samples = 0;
    void add(int voices) {
        sum += voices;
        samples++;
    }
    double mean() const { return samples ? sum / static_cast<double>(samples) : 0.0; }
};
VoiceCount g_ours_voices[2], g_ref_voices[2];

void BM_Ours(benchmark::State& state, int which) {
    SND_SetOutput(SND_OUTPUT_MANUAL);
    SND_SetMixer(SND_MIXER_QUALITY_AUTODETECT);
    if (!SND_Init(kRate, 64, 0)) {
        state.SkipWithError("SND_Init failed");
        return;
    }
    const Bytes& bytes = Song(which);
    MUSIC_MODULE* m = MUSIC_LoadSongEx(reinterpret_cast<const char*>(bytes.data()), 0, static_cast<int>(bytes.size()),
                                       SND_LOADMEMORY, nullptr, 0);
    if (!m) {
        g_available[which] = false;
        SND_Close();
        state.SkipWithError("not available: the loader refuses the file");
        return;
    }
    MUSIC_SetLooping(m, 1);
    const int block = SND_DSP_GetBufferLength();
    const int blocks = kRate * kSeconds / block;
    int sounding = 0;
    for (auto _ : state) {
        MUSIC_PlaySong(m);
        for (int i = 0; i < blocks; i++) {
            snd_software_mix_block();
            if ((i & 63) == 0) {
                const int voices = SND_GetChannelsPlaying();
                sounding += voices;
                g_ours_voices[which].add(voices);
            }
        }
    }
    if (!MUSIC_IsPlaying(m) || sounding == 0) state.SkipWithError("the song stopped or never sounded");
    MUSIC_FreeSong(m);
    SND_Close();
}

// libopenmpt with linear interpolation; `equal` also turns off its volume
// ramping and dither, the work ours does not do.
void BM_Libopenmpt(benchmark::State& state, int which, bool equal) {
    const Bytes& bytes = Song(which);
    std::unique_ptr<openmpt::module> ref;
    try {
        ref = std::make_unique<openmpt::module>(bytes.data(), bytes.size());
        ref->set_repeat_count(-1);
        ref->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 2);
        ref->ctl_set_boolean("render.resampler.emulate_amiga", false);
        if (equal) {
            ref->set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH, 0);
            ref->ctl_set_integer("dither", 0);
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    std::vector<int16_t> out(2 * 1024);
    const int blocks = kRate * kSeconds / 1024;
    for (auto _ : state) {
        ref->set_position_seconds(0.0);
        for (int i = 0; i < blocks; i++) {
            ref->read_interleaved_stereo(kRate, 1024, out.data());
            if (equal && (i & 63) == 0) g_ref_voices[which].add(ref->get_current_playing_channels());
        }
    }
    benchmark::DoNotOptimize(out.data());
}

constexpr int kRounds = 7;

std::string Name(int which, const char* who) { return std::string(which ? "IT/" : "MOD/") + who; }

}  // namespace

int main(int argc, char** argv) {
    for (int round = 0; round < kRounds; round++)
        for (int which = 0; which < 2; which++) {
            benchmark::RegisterBenchmark(Name(which, "Ours").c_str(), BM_Ours, which)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.3);
            benchmark::RegisterBenchmark(Name(which, "LibopenmptEqualWork").c_str(), BM_Libopenmpt, which, true)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.3);
            benchmark::RegisterBenchmark(Name(which, "LibopenmptRampDither").c_str(), BM_Libopenmpt, which, false)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.3);
        }
    RoundsCpuReporter reporter;
    if (!RunBenchmarks(argc, argv, reporter)) return 1;
    std::printf(
        "\nTracker music, %d s of %d Hz stereo per run (CPU time, median of %d rounds, spread fastest-slowest):\n",
        kSeconds, kRate, kRounds);
    for (int which = 0; which < 2; which++) {
        const Spread ours = SpreadOf(reporter.times[Name(which, "Ours")]);
        const Spread equal = SpreadOf(reporter.times[Name(which, "LibopenmptEqualWork")]);
        const Spread ramped = SpreadOf(reporter.times[Name(which, "LibopenmptRampDither")]);
        if (!g_available[which] || ours.median < 0) {
            std::printf("  %s: not available (our loader refuses the file); libopenmpt %.2f ms\n", kNames[which],
                        equal.median);
            continue;
        }
        if (equal.median <= 0) {
            std::printf("  %s: ours %.2f ms; libopenmpt did not run\n", kNames[which], ours.median);
            continue;
        }
        const double ratio = ours.median / equal.median;
        std::printf(
            "  %s: ours %.2f ms (%.2f-%.2f); libopenmpt on equal work (linear, no ramping, no dither) "
            "%.2f ms (%.2f-%.2f): ratio %.2fx, TARGET at most %.1fx: %s\n",
            kNames[which], ours.median, ours.low, ours.high, equal.median, equal.low, equal.high, ratio, kTarget,
            ratio <= kTarget ? "met" : "MISSED");
        const double ours_voices = g_ours_voices[which].mean(), ref_voices = g_ref_voices[which].mean();
        if (ours_voices > 0 && ref_voices > 0) {
            const double more = (ref_voices / ours_voices - 1.0) * 100.0;
            if (more > 0.5)
                std::printf(
                    "    voices sounding on average: ours %.1f, libopenmpt %.1f: libopenmpt mixes %.0f %% "
                    "more voices (a cut note keeps sounding on a background channel), so its time on "
                    "equal work covers more mixing than ours\n",
                    ours_voices, ref_voices, more);
            else
                std::printf("    voices sounding on average: ours %.1f, libopenmpt %.1f\n", ours_voices, ref_voices);
        }
        if (ramped.median > 0)
            std::printf(
                "    for information, libopenmpt with its ramping and dither: %.2f ms (%.2f-%.2f), "
                "ours %.2fx that\n",
                ramped.median, ramped.low, ramped.high, ours.median / ramped.median);
    }
    // A missed target is reported, not an error: figures vary with the machine.
    return reporter.failed ? 1 : 0;
}
