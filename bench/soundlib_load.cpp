// Sound library loading speed: the game's 43-effect bank loaded the way the
// game loads it (SND_Sample_Load(-2, path, 304, 0, 0)), from the generated
// data and from WAV files of the same sizes, and IMA ADPCM decoding measured
// against real time. Targets: the bank in under 50 ms, IMA ADPCM at more than
// 500 times real time.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "BenchReport.h"
#include "codec/format_ima.h"
#include "snd.h"
#include "tools/DataFiles.h"

namespace {

long FileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

std::string GeneratedFolder() { return std::string(ZIBRO_BUILD_DIR) + "/data/sounds/"; }

// 16-bit mono 44100 Hz WAV files of the generated files' sizes (or of typical
// effect lengths when the data have not been generated).
std::vector<std::string> SameSizeBank() {
    const std::string folder = std::string(ZIBRO_BUILD_DIR) + "/bench_bank/";
    mkdir(folder.c_str(), 0755);
    std::vector<std::string> paths;
    for (int i = 0; i < 43; i++) {
        long size = FileSize(GeneratedFolder() + datatest::effectNames()[static_cast<size_t>(i)]);
        if (size < 100) size = 20000 + 4000 * (i % 11);
        const uint32_t data = static_cast<uint32_t>(size - 44) & ~1u;
        std::string path = folder + std::to_string(i) + ".wav";
        std::ofstream out(path, std::ios::binary);
        auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        out.write("RIFF", 4);
        u32(36 + data);
        out.write("WAVEfmt ", 8);
        u32(16);
        u16(1);
        u16(1);
        u32(44100);
        u32(88200);
        u16(2);
        u16(16);
        out.write("data", 4);
        u32(data);
        for (uint32_t k = 0; k < data / 2; k++) u16(static_cast<uint16_t>(10000 * std::sin(k * 0.07)));
        paths.push_back(path);
    }
    return paths;
}

void LoadBank(benchmark::State& state, const std::vector<std::string>& paths) {
    SND_SetOutput(SND_OUTPUT_NOSOUND);
    SND_Init(44100, 64, 0);
    int loaded = 0;
    long bytes = 0;
    for (auto _ : state) {
        std::vector<SND_SAMPLE*> bank;
        loaded = 0;
        for (const std::string& p : paths) {
            SND_SAMPLE* s = SND_Sample_Load(SND_UNMANAGED, p.c_str(), 304, 0, 0);
            bank.push_back(s);
            if (s) loaded++;
        }
        state.PauseTiming();
        for (SND_SAMPLE* s : bank)
            if (s) SND_Sample_Free(s);
        state.ResumeTiming();
    }
    for (const std::string& p : paths) bytes += FileSize(p);
    state.counters["effects_loaded"] = loaded;
    state.counters["bank_bytes"] = static_cast<double>(bytes);
    SND_Close();
}

void BM_LoadGeneratedBank(benchmark::State& state) {
    if (FileSize(GeneratedFolder() + datatest::effectNames()[0]) < 0) {
        state.SkipWithError("no generated data: build the data target first");
        return;
    }
    std::vector<std::string> paths;
    for (const std::string& name : datatest::effectNames()) paths.push_back(GeneratedFolder() + name);
    // The Ogg Vorbis effects load once that reader exists; effects_loaded says how many did.
    LoadBank(state, paths);
}
BENCHMARK(BM_LoadGeneratedBank)->Unit(benchmark::kMillisecond);

void BM_LoadBankOfSameSizes(benchmark::State& state) { LoadBank(state, SameSizeBank()); }
BENCHMARK(BM_LoadBankOfSameSizes)->Unit(benchmark::kMillisecond);

// The same bank into fresh memory every time, as a game's first load finds
// it: every block above a page comes straight from the system.
void BM_LoadBankOfSameSizesIntoFreshMemory(benchmark::State& state) {
    mallopt(M_MMAP_THRESHOLD, 4096);
    LoadBank(state, SameSizeBank());
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}
BENCHMARK(BM_LoadBankOfSameSizesIntoFreshMemory)->Unit(benchmark::kMillisecond);

void BM_ImaAdpcmDecode(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    const int seconds = 10, blocks = 44100 * seconds / 64;
    std::vector<unsigned char> src(static_cast<size_t>(blocks) * 36 * channels);
    for (size_t i = 0; i < src.size(); i++) src[i] = static_cast<unsigned char>(i * 131 + 7);
    // Valid step indexes in every block header (stereo blocks hold two).
    for (int b = 0; b < blocks; b++)
        for (int c = 0; c < channels; c++) src[static_cast<size_t>(b) * 36 * channels + 4 * c + 2] = 40;
    std::vector<int16_t> dst(static_cast<size_t>(blocks) * 64 * channels);
    for (auto _ : state) {
        int ok = channels == 1 ? snd_ima_decode_mono(src.data(), dst.data(), blocks, 36, 64, 1)
                               : snd_ima_decode_stereo(src.data(), dst.data(), blocks, 72, 64);
        if (!ok) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    // Seconds of sound decoded per second of work.
    state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ImaAdpcmDecode)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    FigureReporter reporter;
    if (!RunBenchmarks(argc, argv, reporter)) return 1;

    const double kBankTargetMs = 50.0, kImaTarget = 500.0;
    bool met = true;
    std::printf("\nLoading figures\n");
    for (const auto& entry : reporter.figures) {
        const char* name = entry.first.c_str();
        auto realtime = entry.second.counters.find("x_realtime");
        if (realtime != entry.second.counters.end()) {
            const bool ok = realtime->second > kImaTarget;
            met = met && ok;
            std::printf("  %s: %.0f x real time (target more than %.0f x) %s\n", name, realtime->second, kImaTarget,
                        ok ? "ok" : "MISSED");
        } else {
            const double ms = entry.second.realUs / 1000.0;
            const bool ok = ms < kBankTargetMs;
            met = met && ok;
            std::printf("  %s: %.2f ms (target under %.0f ms) %s\n", name, ms, kBankTargetMs, ok ? "ok" : "MISSED");
        }
    }
    return reporter.failed || !met ? 1 : 0;
}
