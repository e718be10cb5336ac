// MPEG audio decoding speed: 60 s of 44.1 kHz stereo, as Layer III at
// 128 kbit/s joint stereo from lame and as Layer II at 192 kbit/s joint
// stereo from twolame; our decoder against libmpg123 on the same bytes in the
// same run. libmpg123 runs with each of the decoders it offers on this
// machine; the fastest of them is the yardstick. TARGET: for each layer, at
// most 1.0 times that decoder's time. The machine is shared: the decoders run
// in alternating rounds, each figure is the median CPU time of its rounds
// with the spread (fastest to slowest) beside it.
#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "BenchReport.h"
#include "codec/mpeg_decoder.h"
#include "soundlib/MpegFixtures.h"
#include "system/system_cpu.h"

namespace {

// The two files, made once per build folder: 0 Layer III, 1 Layer II.
constexpr int kLayers = 2;
const char* const kLayerNames[kLayers] = {"Layer III, 128 kbit/s", "Layer II, 192 kbit/s"};

std::vector<unsigned char> MakeFile(int layer) {
    const std::string wav = std::string(ZIBRO_BUILD_DIR) + "/bench_mpeg.wav";
    const std::string out = std::string(ZIBRO_BUILD_DIR) + (layer == 0 ? "/bench_mpeg.mp3" : "/bench_mpeg.mp2");
    std::vector<unsigned char> file = mpegtest::ReadFile(out);
    // 60 s at the bitrate, less a little for a short last frame.
    const size_t expected = layer == 0 ? 900000 : 1400000;
    if (file.size() < expected) {
        mpegtest::WriteWav(wav, mpegtest::Signal(60 * 44100, 2, 44100, 44100 / 3), 2, 44100);
        if (layer == 0)
            mpegtest::Run({"lame", "--quiet", "-t", "-b", "128", "-m", "j", wav, out});
        else
            mpegtest::Run({"twolame", "--quiet", "-b", "192", "-m", "j", wav, out});
        std::remove(wav.c_str());
        file = mpegtest::ReadFile(out);
    }
    return file;
}

const std::vector<unsigned char>& File(int layer) {
    static const std::vector<unsigned char> files[kLayers] = {MakeFile(0), MakeFile(1)};
    return files[layer];
}

// Ours, with the 256-bit loops where the processor has them or, with
// `baseline`, with the loops every x86-64 runs.
void BM_Ours(benchmark::State& state, int layer, bool baseline) {
    const std::vector<unsigned char>& file = File(layer);
    const int was = snd_cpu_allow_wide(baseline ? 0 : 1);
    mpeg_decoder_init_tables();
    std::vector<short> pcm(1152 * 2);
    for (auto _ : state) {
        MPEG_DECODER* d = mpeg_decoder_create();
        size_t pos = 0;
        long samples = 0;
        while (pos + 4 <= file.size()) {
            int body = 0;
            if (!mpeg_decode_header(d, &file[pos], nullptr, nullptr, &body) ||
                pos + 4 + static_cast<size_t>(body) > file.size()) {
                d->pending_body = 0;
                pos++;
                continue;
            }
            int bytes = 0;
            if (mpeg_decode_frame(d, &file[pos], pcm.data(), &bytes)) samples += bytes / 4;
            pos += 4 + static_cast<size_t>(body);
        }
        mpeg_decoder_free(d);
        benchmark::DoNotOptimize(samples);
        if (samples < 60 * 44100) state.SkipWithError("the file did not decode");
    }
    snd_cpu_allow_wide(was);
}

void BM_Libmpg123(benchmark::State& state, int layer, const std::string& decoder) {
    const std::vector<unsigned char>& file = File(layer);
    std::vector<unsigned char> pcm(1 << 20);
    for (auto _ : state) {
        mpg123_handle* h = mpg123_new(decoder.c_str(), nullptr);
        mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        mpg123_format_none(h);
        mpg123_format(h, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
        mpg123_open_feed(h);
        size_t done = 0, total = 0;
        int r = mpg123_decode(h, file.data(), file.size(), pcm.data(), pcm.size(), &done);
        total += done;
        while (r == MPG123_OK || r == MPG123_NEW_FORMAT) {
            r = mpg123_decode(h, nullptr, 0, pcm.data(), pcm.size(), &done);
            total += done;
            if (done == 0 && r == MPG123_OK) break;
        }
        mpg123_delete(h);
        benchmark::DoNotOptimize(total);
        if (total < 60u * 44100 * 4) state.SkipWithError("libmpg123 did not decode the file");
    }
}

constexpr int kRounds = 7;
constexpr double kTarget = 1.0;

std::string Name(int layer, const std::string& who) { return std::string(layer ? "L2/" : "L3/") + who; }

}  // namespace

int main(int argc, char** argv) {
    mpg123_init();
    // Every decoder this libmpg123 offers here but the dithering one (the
    // generic decoder with noise added).
    std::vector<std::string> decoders;
    for (const char** d = mpg123_supported_decoders(); d && *d; d++)
        if (std::string(*d).find("dither") == std::string::npos) decoders.push_back(*d);
    // Rounds alternate every engine on every file, so that a busy spell of
    // the machine falls on all of them alike.
    for (int round = 0; round < kRounds; round++)
        for (int layer = 0; layer < kLayers; layer++) {
            benchmark::RegisterBenchmark(Name(layer, "Ours").c_str(), BM_Ours, layer, false)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.2);
            benchmark::RegisterBenchmark(Name(layer, "OursBaseline").c_str(), BM_Ours, layer, true)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.2);
            for (const std::string& d : decoders)
                benchmark::RegisterBenchmark(Name(layer, "Libmpg123/" + d).c_str(), BM_Libmpg123, layer, d)
                    ->Unit(benchmark::kMillisecond)
                    ->MinTime(0.2);
        }
    RoundsCpuReporter reporter;
    if (!RunBenchmarks(argc, argv, reporter)) return 1;
    bool complete = true;
    for (int layer = 0; layer < kLayers; layer++) {
        const Spread ours = SpreadOf(reporter.times[Name(layer, "Ours")]);
        std::string best;
        Spread best_s;
        for (const std::string& d : decoders) {
            const Spread s = SpreadOf(reporter.times[Name(layer, "Libmpg123/" + d)]);
            if (s.median > 0 && (best_s.median < 0 || s.median < best_s.median)) {
                best = d;
                best_s = s;
            }
        }
        if (ours.median <= 0 || best_s.median <= 0) {
            complete = false;
            continue;
        }
        std::printf(
            "\nMPEG %s, 60 s 44.1 kHz joint stereo: decoding to 16-bit PCM "
            "(CPU time, median of %d rounds, spread fastest-slowest)\n",
            kLayerNames[layer], kRounds);
        for (const std::string& d : decoders) {
            const Spread s = SpreadOf(reporter.times[Name(layer, "Libmpg123/" + d)]);
            if (s.median > 0)
                std::printf("  libmpg123, %s decoder: %.1f ms (%.1f-%.1f; ours %.2f x its time)\n", d.c_str(), s.median,
                            s.low, s.high, ours.median / s.median);
        }
        const Spread baseline = SpreadOf(reporter.times[Name(layer, "OursBaseline")]);
        if (baseline.median > 0)
            std::printf("  ours with the baseline loops (no AVX2; for information): %.1f ms (%.1f-%.1f), %.2f x\n",
                        baseline.median, baseline.low, baseline.high, baseline.median / best_s.median);
        const double ratio = ours.median / best_s.median;
        std::printf(
            "  ours %.1f ms (%.1f-%.1f), libmpg123's fastest here (%s) %.1f ms: %.2f x its time, "
            "TARGET at most %.1f x: %s\n",
            ours.median, ours.low, ours.high, best.c_str(), best_s.median, ratio, kTarget,
            ratio <= kTarget ? "met" : "MISSED");
    }
    // A missed target is reported, not an error: figures vary with the machine.
    return reporter.failed || !complete ? 1 : 0;
}
