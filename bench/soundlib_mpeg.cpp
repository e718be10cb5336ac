// MPEG audio decoding speed: 60 s of 44.1 kHz stereo 128 kbit/s joint-stereo
// Layer III from lame, our decoder against libmpg123 on the same bytes in the
// same run. libmpg123 runs with each of the decoders it offers on this
// machine; the fastest of them is the yardstick. TARGET: at most 1.0 times
// that decoder's time. The machine is shared: the decoders run in
// alternating rounds and each one's fastest round is its figure.
#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchReport.h"
#include "codec/mpeg_decoder.h"
#include "soundlib/MpegFixtures.h"

namespace {

const std::vector<unsigned char>& File() {
    static const std::vector<unsigned char> bytes = [] {
        const std::string wav = std::string(ZIBRO_BUILD_DIR) + "/bench_mpeg.wav";
        const std::string mp3 = std::string(ZIBRO_BUILD_DIR) + "/bench_mpeg.mp3";
        std::vector<unsigned char> file = mpegtest::ReadFile(mp3);
        if (file.size() < 900000) {
            mpegtest::WriteWav(wav, mpegtest::Signal(60 * 44100, 2, 44100, 44100 / 3), 2, 44100);
            mpegtest::Run({"lame", "--quiet", "-t", "-b", "128", "-m", "j", wav, mp3});
            std::remove(wav.c_str());
            file = mpegtest::ReadFile(mp3);
        }
        return file;
    }();
    return bytes;
}

void BM_Ours(benchmark::State& state) {
    const std::vector<unsigned char>& file = File();
    mpeg_decoder_init_tables();
    std::vector<short> pcm(1152 * 2);
    for (auto _ : state) {
        MPEG_DECODER* d = mpeg_decoder_create();
        size_t pos = 0;
        long samples = 0;
        while (pos + 4 <= file.size()) {
            int body = 0;
            if (!mpeg_decode_header(d, &file[pos], nullptr, nullptr, &body) || pos + 4 + static_cast<size_t>(body) > file.size()) {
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
}

void BM_Libmpg123(benchmark::State& state, const std::string& decoder) {
    const std::vector<unsigned char>& file = File();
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

constexpr int kRounds = 5;
constexpr double kTarget = 1.0;

}  // namespace

int main(int argc, char** argv) {
    mpg123_init();
    // Every decoder this libmpg123 offers here but the dithering one (the
    // generic decoder with noise added).
    std::vector<std::string> decoders;
    for (const char** d = mpg123_supported_decoders(); d && *d; d++)
        if (std::string(*d).find("dither") == std::string::npos) decoders.push_back(*d);
    for (int round = 0; round < kRounds; round++) {
        benchmark::RegisterBenchmark("Ours", BM_Ours)->Unit(benchmark::kMillisecond)->MinTime(0.3);
        for (const std::string& d : decoders)
            benchmark::RegisterBenchmark(("Libmpg123/" + d).c_str(), BM_Libmpg123, d)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.3);
    }
    FastestCpuReporter reporter;
    if (!RunBenchmarks(argc, argv, reporter)) return 1;
    const auto ours = reporter.fastest.find("Ours");
    std::string best;
    double best_us = -1;
    for (const std::string& d : decoders) {
        const auto it = reporter.fastest.find("Libmpg123/" + d);
        if (it != reporter.fastest.end() && (best_us < 0 || it->second < best_us)) {
            best = d;
            best_us = it->second;
        }
    }
    if (ours == reporter.fastest.end() || best_us <= 0) return 1;
    std::printf("\nMPEG Layer III decoding, 60 s 44.1 kHz joint stereo 128 kbit/s (CPU time, fastest of %d rounds)\n",
                kRounds);
    for (const std::string& d : decoders) {
        const auto it = reporter.fastest.find("Libmpg123/" + d);
        if (it != reporter.fastest.end())
            std::printf("  libmpg123, %s decoder: %.1f ms (ours %.2f x its time)\n", d.c_str(), it->second / 1000,
                        ours->second / it->second);
    }
    const double ratio = ours->second / best_us;
    std::printf("  ours %.1f ms, libmpg123's fastest here (%s) %.1f ms: %.2f x its time, TARGET at most %.1f x: %s\n",
                ours->second / 1000, best.c_str(), best_us / 1000, ratio, kTarget, ratio <= kTarget ? "met" : "MISSED");
    // A missed target is reported, not an error: figures vary with the machine.
    return reporter.failed ? 1 : 0;
}
