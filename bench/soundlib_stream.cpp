// Ogg Vorbis streaming cost: one 44.1 kHz stereo file played once through a
// stream (decode fill, double buffer, mixing, on output type 13 where each
// SND_Update advances the stream and mixes one block) against a bare ov_read
// loop over the same file. Target: the library adds under 15 percent.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include "snd.h"
#include "soundlib/SndTestSupport.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 20;
constexpr double kTargetPercent = 15.0;

std::string Fixture() {
    const std::string path = std::string(ZIBRO_BUILD_DIR) + "/bench_stream.ogg";
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || st.st_size < 1000) {
        // Music-like: two voices and a little noise, so the coder has work.
        std::vector<int16_t> pcm(static_cast<size_t>(kRate) * kSeconds * 2);
        unsigned int x = 12345;
        for (size_t i = 0; i < pcm.size() / 2; i++) {
            x = x * 1664525u + 1013904223u;
            const double t = static_cast<double>(i) / kRate;
            const double noise = static_cast<double>((x >> 9) & 0x3FF) / 1024.0 - 0.5;
            pcm[2 * i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 220 * t) +
                                              3000 * std::sin(2 * M_PI * 331 * t) + 800 * noise);
            pcm[2 * i + 1] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 277 * t) +
                                                  3000 * std::sin(2 * M_PI * 440 * t) + 800 * noise);
        }
        sndtest::WriteBytes(path, sndtest::EncodeOgg(pcm, 2, kRate));
    }
    return path;
}

// CPU time of this thread: with output type 13 the stream is filled and
// mixed on the caller's thread, so the machine's other work does not count.
double CpuNow() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Decodes the whole file with ov_read; the frames decoded.
long BareDecode(const std::string& path) {
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) != 0) return -1;
    static char buffer[16384];
    long bytes = 0;
    for (;;) {
        const long n = ov_read(&vf, buffer, sizeof(buffer), 0, 2, 1, nullptr);
        if (n <= 0) break;
        bytes += n;
    }
    ov_clear(&vf);
    return bytes / 4;
}

// Plays the file once through a stream; false when the stream did not open.
bool StreamOnce(const std::string& path, long frames) {
    SND_STREAM* s = SND_Stream_Open(path.c_str(), SND_NORMAL, 0, 0);
    if (!s) return false;
    SND_Stream_Play(-1, s);
    const int block = SND_DSP_GetBufferLength();
    for (long played = 0; played < frames; played += block) SND_Update();
    SND_Stream_Close(s);
    return true;
}

void BM_OggStreamAgainstBareDecode(benchmark::State& state) {
    const std::string path = Fixture();
    const long frames = BareDecode(path);
    if (frames <= 0) {
        state.SkipWithError("no fixture");
        return;
    }
    SND_SetOutput(SND_OUTPUT_MANUAL);
    SND_Init(kRate, 32, 0);
    SND_Stream_SetBufferSize(1000);
    // The best of several runs of each, taken in turns, so that neither
    // side pays for a cold cache or a busy machine.
    double bare = 1e9, library = 1e9;
    for (auto _ : state) {
        const double t0 = CpuNow();
        benchmark::DoNotOptimize(BareDecode(path));
        const double t1 = CpuNow();
        if (!StreamOnce(path, frames)) state.SkipWithError("the stream did not open");
        const double t2 = CpuNow();
        bare = std::min(bare, t1 - t0);
        library = std::min(library, t2 - t1);
        state.SetIterationTime(t2 - t1);
    }
    SND_Close();
    SND_Stream_SetBufferSize(400);
    const double overhead = bare > 0 ? 100.0 * (library - bare) / bare : 0;
    state.counters["bare_ms_per_play"] = 1000.0 * bare;
    state.counters["stream_ms_per_play"] = 1000.0 * library;
    state.counters["overhead_percent"] = overhead;
    state.counters["target_percent"] = kTargetPercent;
    std::printf("Ogg stream overhead over bare ov_read: %.1f %% (target: under %.0f %%)%s\n", overhead, kTargetPercent,
                overhead < kTargetPercent ? "" : "  << OVER TARGET");
}
BENCHMARK(BM_OggStreamAgainstBareDecode)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
