// Software mixer speed: looping channels with linear interpolation mixed into
// 44,100 Hz stereo, one block of the DSP chain per iteration on the calling
// thread (output type 13). Target: 64 channels at more than 100 times real
// time on one core. Counters: x_realtime (seconds of sound per second of
// work) and ns_per_channel_frame (the cost of one channel for one output
// frame).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "core/snd_software.h"
#include "snd.h"

namespace {

constexpr int kRate = 44100;

// 16-bit mono (or stereo) looping sounds at frequencies that are not
// multiples of the output rate, so every frame interpolates.
std::vector<SND_SAMPLE*> LoopingSounds(int count, bool stereo) {
    std::vector<SND_SAMPLE*> sounds;
    const unsigned int mode = SND_16BITS | (stereo ? SND_STEREO : SND_MONO) | SND_LOOP_NORMAL | SND_2D;
    const int frames = 30000;
    for (int i = 0; i < count; i++) {
        SND_SAMPLE* s = SND_Sample_Alloc(SND_UNMANAGED, frames + 97 * i, mode, kRate, 255, 128, 255);
        void *p1, *p2;
        unsigned int l1, l2;
        const int values = (frames + 97 * i) * (stereo ? 2 : 1);
        SND_Sample_Lock(s, 0, values * 2, &p1, &p2, &l1, &l2);
        for (int k = 0; k < values; k++) static_cast<int16_t*>(p1)[k] = static_cast<int16_t>((k * 7919 + i) % 20000 - 10000);
        SND_Sample_Unlock(s, p1, p2, l1, l2);
        sounds.push_back(s);
    }
    return sounds;
}

void BM_MixLoopingChannels(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    const bool stereo = state.range(1) != 0;
    SND_SetOutput(SND_OUTPUT_MANUAL);
    SND_SetMixer(SND_MIXER_QUALITY_AUTODETECT);
    if (!SND_Init(kRate, channels, 0)) {
        state.SkipWithError("SND_Init failed");
        return;
    }
    std::vector<SND_SAMPLE*> sounds = LoopingSounds(channels, stereo);
    for (int i = 0; i < channels; i++) {
        const int h = SND_PlaySound(SND_FREE, sounds[static_cast<size_t>(i)]);
        SND_SetFrequency(h, 11025 + 1733 * i);  // 0.25 to 2.7 times the output rate
        SND_SetVolume(h, 40 + i * 3);
        SND_SetPan(h, (i * 41) % 256);
    }
    const int block = SND_DSP_GetBufferLength();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!snd_software_mix_block()) state.SkipWithError("the chain did not run");
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (SND_GetChannelsPlaying() != channels) state.SkipWithError("a looping channel stopped");
    const double frames = static_cast<double>(state.iterations()) * block;
    state.counters["x_realtime"] = frames / kRate / seconds;
    state.counters["ns_per_channel_frame"] = seconds * 1e9 / (frames * channels);
    SND_Close();
    for (SND_SAMPLE* s : sounds) SND_Sample_Free(s);
}
BENCHMARK(BM_MixLoopingChannels)
    ->ArgNames({"channels", "stereo"})
    ->Args({64, 0})
    ->Args({64, 1})
    ->Args({16, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
