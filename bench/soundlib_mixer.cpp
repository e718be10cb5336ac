// Software mixer speed: looping channels with linear interpolation mixed into
// 44,100 Hz stereo, one block of the DSP chain per iteration on the calling
// thread (output type 13). Counters: x_realtime (seconds of sound per second
// of work) and ns_per_channel_frame (the cost of one channel for one output
// frame).
//
// OpenAL Soft renders the same sounds (same frames, rates, gains and sides,
// its linear resampler) through its loopback device into 16-bit stereo, in
// blocks of the same length, as the yardstick. TARGET: 64 channels in at most
// 0.6 times OpenAL Soft's CPU time with its output limiter off (its default
// settings are timed too, for information). The machine is shared: the two
// mixers run in alternating rounds and each one's fastest round is its figure.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchReport.h"
#include "core/snd_software.h"
#include "snd.h"

namespace {

constexpr int kRate = 44100;
constexpr int kRounds = 5;
constexpr double kTarget = 0.6;

// The sounds of channel i: 16-bit mono (or stereo) frames at a length that
// differs per channel, played at a frequency that is not a multiple of the
// output rate (0.25 to 2.7 times it), so every frame interpolates.
int Frames(int i) { return 30000 + 97 * i; }
int Frequency(int i) { return 11025 + 1733 * i; }
int Volume(int i) { return 40 + i * 3; }
int Pan(int i) { return (i * 41) % 256; }

std::vector<int16_t> Values(int i, bool stereo) {
    std::vector<int16_t> v(static_cast<size_t>(Frames(i) * (stereo ? 2 : 1)));
    for (size_t k = 0; k < v.size(); k++) v[k] = static_cast<int16_t>((static_cast<int>(k) * 7919 + i) % 20000 - 10000);
    return v;
}

std::vector<SND_SAMPLE*> LoopingSounds(int count, bool stereo) {
    std::vector<SND_SAMPLE*> sounds;
    const unsigned int mode = SND_16BITS | (stereo ? SND_STEREO : SND_MONO) | SND_LOOP_NORMAL | SND_2D;
    for (int i = 0; i < count; i++) {
        SND_SAMPLE* s = SND_Sample_Alloc(SND_UNMANAGED, Frames(i), mode, kRate, 255, 128, 255);
        const std::vector<int16_t> values = Values(i, stereo);
        void *p1, *p2;
        unsigned int l1, l2;
        SND_Sample_Lock(s, 0, static_cast<unsigned int>(values.size() * 2), &p1, &p2, &l1, &l2);
        for (size_t k = 0; k < values.size(); k++) static_cast<int16_t*>(p1)[k] = values[k];
        SND_Sample_Unlock(s, p1, p2, l1, l2);
        sounds.push_back(s);
    }
    return sounds;
}

void BM_Ours(benchmark::State& state, int channels, bool stereo) {
    SND_SetOutput(SND_OUTPUT_MANUAL);
    SND_SetMixer(SND_MIXER_QUALITY_AUTODETECT);
    if (!SND_Init(kRate, channels, 0)) {
        state.SkipWithError("SND_Init failed");
        return;
    }
    std::vector<SND_SAMPLE*> sounds = LoopingSounds(channels, stereo);
    for (int i = 0; i < channels; i++) {
        const int h = SND_PlaySound(SND_FREE, sounds[static_cast<size_t>(i)]);
        SND_SetFrequency(h, Frequency(i));
        SND_SetVolume(h, Volume(i));
        SND_SetPan(h, Pan(i));
    }
    const int block = SND_DSP_GetBufferLength();
    for (auto _ : state) {
        if (!snd_software_mix_block()) state.SkipWithError("the chain did not run");
    }
    if (SND_GetChannelsPlaying() != channels) state.SkipWithError("a looping channel stopped");
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(block) / kRate, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["ns_per_channel_frame"] = benchmark::Counter(
        1e-9 * block * channels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    SND_Close();
    for (SND_SAMPLE* s : sounds) SND_Sample_Free(s);
}

// OpenAL Soft through its loopback device, rendering `block` frames per
// iteration; the limiter as asked, everything else at its defaults but the
// resampler (linear) and the distance model (none: sources stand at unit
// distance, on the side their pan asks for).
void BM_OpenAL(benchmark::State& state, int channels, bool stereo, bool limiter, int block) {
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    ALCdevice* device = open ? open(nullptr) : nullptr;
    if (!device || !render) {
        state.SkipWithError("OpenAL Soft has no loopback device");
        return;
    }
    const ALCint attrs[] = {ALC_FREQUENCY,
                            kRate,
                            ALC_FORMAT_CHANNELS_SOFT,
                            ALC_STEREO_SOFT,
                            ALC_FORMAT_TYPE_SOFT,
                            ALC_SHORT_SOFT,
                            ALC_OUTPUT_LIMITER_SOFT,
                            limiter ? ALC_TRUE : ALC_FALSE,
                            ALC_MONO_SOURCES,
                            stereo ? 0 : channels,
                            ALC_STEREO_SOURCES,
                            stereo ? channels : 0,
                            0};
    ALCcontext* context = alcCreateContext(device, attrs);
    if (!context || !alcMakeContextCurrent(context)) {
        state.SkipWithError("OpenAL Soft made no context");
        if (context) alcDestroyContext(context);
        alcCloseDevice(device);
        return;
    }
    alDistanceModel(AL_NONE);
    auto resampler_name = reinterpret_cast<LPALGETSTRINGISOFT>(alGetProcAddress("alGetStringiSOFT"));
    ALint linear = -1;
    const ALint resamplers = resampler_name ? alGetInteger(AL_NUM_RESAMPLERS_SOFT) : 0;
    for (ALint r = 0; r < resamplers; r++) {
        const std::string name = resampler_name(AL_RESAMPLER_NAME_SOFT, r);
        if (name.find("inear") != std::string::npos) linear = r;
    }
    if (linear < 0) state.SkipWithError("OpenAL Soft has no linear resampler");
    std::vector<ALuint> buffers(static_cast<size_t>(channels)), sources(static_cast<size_t>(channels));
    alGenBuffers(channels, buffers.data());
    alGenSources(channels, sources.data());
    for (int i = 0; i < channels; i++) {
        const std::vector<int16_t> values = Values(i, stereo);
        const ALuint b = buffers[static_cast<size_t>(i)], s = sources[static_cast<size_t>(i)];
        alBufferData(b, stereo ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, values.data(),
                     static_cast<ALsizei>(values.size() * 2), kRate);
        alSourcei(s, AL_BUFFER, static_cast<ALint>(b));
        alSourcei(s, AL_LOOPING, AL_TRUE);
        if (linear >= 0) alSourcei(s, AL_SOURCE_RESAMPLER_SOFT, linear);
        alSourcef(s, AL_PITCH, static_cast<float>(Frequency(i)) / kRate);
        alSourcef(s, AL_GAIN, Volume(i) / 255.0f);
        // Pan 0 to 255 as an angle from hard left to hard right, in front.
        const double angle = (Pan(i) / 255.0 - 0.5) * M_PI;
        alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(s, AL_POSITION, static_cast<float>(std::sin(angle)), 0.0f, static_cast<float>(-std::cos(angle)));
        alSourcePlay(s);
    }
    if (alGetError() != AL_NO_ERROR) state.SkipWithError("OpenAL Soft refused a source setting");
    std::vector<int16_t> out(static_cast<size_t>(2 * block));
    for (auto _ : state) render(device, out.data(), block);
    benchmark::DoNotOptimize(out.data());
    int playing = 0;
    for (ALuint s : sources) {
        ALint st = 0;
        alGetSourcei(s, AL_SOURCE_STATE, &st);
        playing += st == AL_PLAYING;
    }
    if (playing != channels) state.SkipWithError("an OpenAL source stopped");
    alDeleteSources(channels, sources.data());
    alDeleteBuffers(channels, buffers.data());
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}

// Our block length, the length OpenAL Soft renders per iteration.
int OurBlock() {
    SND_SetOutput(SND_OUTPUT_MANUAL);
    if (!SND_Init(kRate, 1, 0)) return 1024;
    const int block = SND_DSP_GetBufferLength();
    SND_Close();
    return block;
}

std::string Name(const char* who, int channels, bool stereo, const char* extra = "") {
    return std::string(who) + "/channels:" + std::to_string(channels) + (stereo ? "/stereo" : "/mono") + extra;
}

}  // namespace

int main(int argc, char** argv) {
    const int block = OurBlock();
    for (int round = 0; round < kRounds; round++) {
        for (bool stereo : {false, true}) {
            benchmark::RegisterBenchmark(Name("Ours", 64, stereo).c_str(), BM_Ours, 64, stereo)
                ->Unit(benchmark::kMicrosecond)
                ->MinTime(0.2);
            benchmark::RegisterBenchmark(Name("OpenAL", 64, stereo, "/limiter:off").c_str(), BM_OpenAL, 64, stereo,
                                         false, block)
                ->Unit(benchmark::kMicrosecond)
                ->MinTime(0.2);
        }
        benchmark::RegisterBenchmark(Name("OpenAL", 64, false, "/default").c_str(), BM_OpenAL, 64, false, true, block)
            ->Unit(benchmark::kMicrosecond)
            ->MinTime(0.2);
    }
    for (int channels : {16, 1})
        benchmark::RegisterBenchmark(Name("Ours", channels, false).c_str(), BM_Ours, channels, false)
            ->Unit(benchmark::kMicrosecond);

    FastestCpuReporter reporter;
    if (!RunBenchmarks(argc, argv, reporter)) return 1;
    std::printf(
        "\n64 looping channels, linear interpolation, %d-frame blocks of %d Hz stereo "
        "(CPU time per block, fastest of %d rounds):\n",
        block, kRate, kRounds);
    for (bool stereo : {false, true}) {
        const auto ours = reporter.fastest.find(Name("Ours", 64, stereo));
        const auto off = reporter.fastest.find(Name("OpenAL", 64, stereo, "/limiter:off"));
        if (ours == reporter.fastest.end() || off == reporter.fastest.end() || off->second <= 0) continue;
        const double ratio = ours->second / off->second;
        std::printf(
            "  %s sounds: ours %.1f us, OpenAL Soft %.1f us (limiter off): %.2f x its time, "
            "TARGET at most %.1f x: %s\n",
            stereo ? "stereo" : "mono", ours->second, off->second, ratio, kTarget, ratio <= kTarget ? "met" : "MISSED");
        if (!stereo) {
            const auto def = reporter.fastest.find(Name("OpenAL", 64, false, "/default"));
            if (def != reporter.fastest.end() && def->second > 0)
                std::printf("    (OpenAL Soft with its default settings %.1f us: %.2f x its time)\n", def->second,
                            ours->second / def->second);
        }
    }
    // A missed target is reported, not an error: figures vary with the machine.
    return reporter.failed ? 1 : 0;
}
