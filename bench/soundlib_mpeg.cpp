// MPEG audio decoding speed: 60 s of 44.1 kHz stereo 128 kbit/s Layer III,
// our decoder against libmpg123 on the same bytes in the same run. Target:
// at most 1.5 times libmpg123's time.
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
BENCHMARK(BM_Ours)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_Libmpg123(benchmark::State& state) {
    const std::vector<unsigned char>& file = File();
    mpg123_init();
    std::vector<unsigned char> pcm(1 << 20);
    for (auto _ : state) {
        mpg123_handle* h = mpg123_new(nullptr, nullptr);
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
BENCHMARK(BM_Libmpg123)->Unit(benchmark::kMillisecond)->Repetitions(5);

// The machine is shared: each decoder runs five times and its fastest run
// is its figure (the slower ones measure the neighbours as well).
class FastestReporter : public FigureReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            const double us = run.GetAdjustedCPUTime() * 1e6 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            auto it = fastest.find(run.run_name.function_name);
            if (it == fastest.end())
                fastest[run.run_name.function_name] = us;
            else
                it->second = std::min(it->second, us);
        }
        FigureReporter::ReportRuns(runs);
    }
    std::map<std::string, double> fastest;  // CPU microseconds per iteration
};

}  // namespace

int main(int argc, char** argv) {
    FastestReporter reporter;
    if (!RunBenchmarks(argc, argv, reporter)) return 1;
    const double kTarget = 1.5;
    const auto ours = reporter.fastest.find("BM_Ours");
    const auto ref = reporter.fastest.find("BM_Libmpg123");
    if (ours == reporter.fastest.end() || ref == reporter.fastest.end() || ref->second <= 0) return 1;
    const double ratio = ours->second / ref->second;
    const bool ok = ratio <= kTarget;
    std::printf("\nMPEG Layer III decoding, 60 s 44.1 kHz stereo 128 kbit/s, fastest of 5 runs each\n");
    std::printf("  ours %.1f ms, libmpg123 %.1f ms: %.2f x libmpg123's time (target at most %.1f x) %s\n",
                ours->second / 1000, ref->second / 1000, ratio, kTarget, ok ? "ok" : "MISSED");
    return reporter.failed || !ok ? 1 : 0;
}
