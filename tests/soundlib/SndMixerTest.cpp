// The software mixer on output type 13 (each SND_Update mixes one block): a
// capture DSP unit records the 32-bit accumulators, which must equal, sample
// by sample, a reference mixer written here frame by frame from the rules:
// 32.32 stepping, 15-bit linear interpolation, the pan law, loop modes and
// their boundaries, 3D attenuation and sums of several channels.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "SndTestSupport.h"
#include "core/snd_channel.h"
#include "core/snd_sample.h"
#include "core/snd_software.h"
#include "core/snd_state.h"
#include "system/system_cpu.h"

namespace {

using sndtest::Capture;
using sndtest::CaptureCallback;

constexpr int kRate = 44100;
// Frames mixed by one SND_Update. The reference applies its block-start rule at multiples of this,
// and Start asserts that the library uses the same length.
constexpr int kBlock = 1024;

// ---- the reference ---------------------------------------------------------------------------------------

// One sound of a case.
struct Voice {
    int bits = 16;
    int channels = 1;  // 1 mono, 2 stereo
    int length = 1000;
    unsigned int loop = SND_LOOP_OFF;
    int loop_start = -1;  // with loop_end: SND_Sample_SetLoopPoints (end inclusive)
    int loop_end = -1;
    int frequency = kRate;  // negative plays backwards
    int volume = 255;
    int pan = 128;         // -1 unpanned
    bool spatial = false;  // a 3D sound at `where`, else 2D
    float where[3] = {0, 0, 0};
    int start = -1;     // SND_SetCurrentPosition
    int amplitude = 0;  // 0: full range
    // The data is generated from the seed alone, so MakeSample and ReferenceVoice get identical
    // frames without sharing a buffer.
    unsigned int seed = 1;
    bool ends = false;  // the one-shot must have ended by the last block
};

// Division in C++ rounds toward zero, but the mixer's results round down like an arithmetic shift.
// For -1 / 256 the quotient is 0 with a remainder of opposite sign to the divisor, so it becomes
// -1.
int FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) q--;
    return static_cast<int>(q);
}

// Constant-power pan: 0 gives 0, 64 gives 128, 127 gives 180, 128 gives 181 and 255 gives 255.
int PanLaw(int i) { return static_cast<int>(std::floor(std::sqrt(256.0 * i))); }

// The frames a voice's sample holds, as signed values, with the loop guard
// written behind the loop (or behind the data for a one-shot) and room for
// the interpolation's read past it.
std::vector<int> VoiceData(const Voice& v, int* loop_start, int* loop_end) {
    std::vector<int> a(static_cast<size_t>(v.length + 2) * v.channels, 0);
    unsigned int x = v.seed * 2654435761u + 12345u;
    const int full = v.bits == 16 ? 32767 : 127;
    const int amp = v.amplitude > 0 ? v.amplitude : full;
    for (int i = 0; i < v.length * v.channels; i++) {
        x = x * 1664525u + 1013904223u;
        // Yields values from -amp to amp. The lowest 8 bits are dropped because the low bits of
        // such a generator repeat after short periods.
        a[i] = static_cast<int>((x >> 8) % static_cast<unsigned int>(2 * amp + 1)) - amp;
    }
    *loop_start = 0;
    *loop_end = v.length;
    // Turns the inclusive loop end into an exclusive one and keeps it inside the data: 299 becomes
    // 300.
    if (v.loop_start >= 0) {
        *loop_start = v.loop_start;
        *loop_end = std::min(v.loop_end, v.length - 1) + 1;
    }
    auto copy = [&](int to, int from) {
        for (int c = 0; c < v.channels; c++) a[to * v.channels + c] = a[from * v.channels + c];
    };
    // The guard is the frame interpolation blends toward at the loop's end. With a loop of 100 to
    // 299, frame 300 becomes a copy of frame 100 for a normal loop and of frame 299 for a
    // bidirectional one, which plays that frame again after turning. Data that goes on behind the
    // loop loses that one frame.
    if (v.loop == SND_LOOP_NORMAL)
        copy(*loop_end, *loop_start);
    else if (v.loop == SND_LOOP_BIDI)
        copy(*loop_end, *loop_end - 1);
    else
        for (int c = 0; c < v.channels; c++) a[v.length * v.channels + c] = 0;
    return a;
}

// Volumes from 0 to 255 per side; the mean is what a mono output row uses for both sides together.
struct Gains {
    int left, right, mean;
};

Gains VoiceGains(const Voice& v) {
    int pan = v.pan, volume3d = 255;
    // Only mono samples are placed in space; a stereo one keeps its own pan and full 3D volume.
    if (v.spatial && v.channels == 1) {
        const float d = std::sqrt(v.where[0] * v.where[0] + v.where[1] * v.where[1] + v.where[2] * v.where[2]);
        // Distance is held between 1 and 1000000 and the volume falls as 1 / distance. At (3, 0,
        // 4) the distance is 5, which gives volume 51 and pan 128 + 76 = 204.
        float e = std::min(d, 1000000.0f);
        e = std::max(e, 1.0f);
        const float gain = 1.0f / e;
        volume3d = gain >= 1.0f ? 255 : static_cast<int>(gain * 255.0f);
        pan = d > 0 ? std::min(255, std::max(0, 128 + static_cast<int>(128.0f * (v.where[0] / d)))) : 128;
    }
    // Unpanned means both sides at full volume, without the pan law's drop at the centre.
    if (pan == -1) return {v.volume, v.volume, v.volume};
    const int g = v.volume * volume3d / 255;
    // The order of these truncating divisions is part of the result. For the source at distance 5,
    // g is 51, the left side 51 * 114 / 255 = 22 and the right 51 * 228 / 255 = 45.
    const int l = g * PanLaw(255 - pan) / 255, r = g * PanLaw(pan) / 255;
    return {l, r, (l + r) / 2};
}

// Mixes one voice into `out` frame by frame, checking the boundaries before
// every frame. Returns whether the sound is still playing at the end.
bool ReferenceVoice(const Voice& v, int mixer, int frames, std::vector<int64_t>* out) {
    int ls, le;
    const std::vector<int> a = VoiceData(v, &ls, &le);
    const Gains g = VoiceGains(v);
    const bool interp = mixer == SND_MIXER_QUALITY_AUTODETECT || mixer == SND_MIXER_QUALITY_MONO;
    const bool mono_out = mixer == SND_MIXER_MONO || mixer == SND_MIXER_QUALITY_MONO;
    // Only 16-bit products are scaled down, which brings both widths to about the same level:
    // 32767 * 255 / 256 is 32639 and 127 * 255 is 32385.
    const int shift_div = v.bits == 16 ? 256 : 1;
    int64_t f = std::abs(static_cast<int64_t>(v.frequency));
    if (f < 200) f = 200;
    // Frames per output frame in 32.32 fixed point, rounded down: 22050 Hz gives 0x80000000, half
    // a frame. Any rounding difference here would grow with every frame mixed.
    const int64_t step = (f << 32) / kRate;
    int dir = v.frequency < 0 ? -1 : 1;
    const int64_t one = int64_t(1) << 32;
    // Positions and boundaries share the 32.32 format, and end is the first position outside the
    // loop.
    const int64_t len = v.length * one, start = ls * one, end = le * one, L = end - start;
    int64_t pos = v.start >= 0 ? v.start * one : 0;
    auto read = [&](int64_t p, int c) {
        const int64_t i = p >> 32;
        const int s0 = a[static_cast<size_t>(i * v.channels + c)];
        if (!interp) return s0;
        // The top 15 bits of the fraction, so half a frame is 16384 of 32768.
        const int fr = static_cast<int>(static_cast<uint32_t>(p) >> 17);
        // For the last frame of a loop or of the data this reads the guard frame.
        const int s1 = a[static_cast<size_t>((i + 1) * v.channels + c)];
        return FloorDiv(static_cast<int64_t>(s0) * (32768 - fr) + static_cast<int64_t>(s1) * fr, 32768);
    };
    // A sound placed past its loop plays on to the end of the data first.
    bool past = pos >= end;
    for (int k = 0; k < frames; k++) {
        // At a block's first frame a position at or past the end of the data restarts at frame 0.
        // This comes before the boundary checks, so the part of a step that overran the end is
        // dropped here, while inside a block it is carried into the loop.
        if (k % kBlock == 0 && (pos >> 32) >= v.length) pos = 0, past = false;
        // Checked again after every correction, since a turn can land beyond the loop's other end
        // when the step is long.
        for (;;) {
            if (dir > 0) {
                // One-shots ignore loop points and run to the end of the data, as does a sound
                // still on its way out from behind its loop.
                const int64_t limit = v.loop == SND_LOOP_OFF || past ? len : end;
                if (pos < limit) break;
                if (v.loop == SND_LOOP_OFF) return false;
                past = false;
                // A step longer than the loop needs several subtractions: with loop 5 to 6 and a
                // step just over 4, position 10 goes to 8 and then to 6.
                if (v.loop == SND_LOOP_NORMAL) {
                    while (pos >= end) pos -= L;
                } else {
                    // The overshoot is mirrored at the boundary: with the end at 150, position
                    // 150.25 becomes 149.75.
                    pos = 2 * end - pos;
                    dir = -1;
                }
            } else {
                const int64_t limit = v.loop == SND_LOOP_OFF ? 0 : start;
                // The lower boundary itself is excluded, unlike the start of a forward pass. A
                // backwards one-shot from frame 599 plays 599 down to 1 and ends without playing
                // frame 0.
                if (pos > limit) break;
                if (v.loop == SND_LOOP_OFF) return false;
                if (v.loop == SND_LOOP_NORMAL) {
                    while (pos <= start) pos += L;
                } else {
                    pos = 2 * start - pos;
                    dir = 1;
                }
            }
        }
        int64_t* o = out->data() + static_cast<size_t>(k) * (mono_out ? 1 : 2);
        if (v.channels == 1) {
            const int s = read(pos, 0);
            if (mono_out) {
                o[0] += FloorDiv(static_cast<int64_t>(s) * g.mean, shift_div);
            } else {
                o[0] += FloorDiv(static_cast<int64_t>(s) * g.left, shift_div);
                o[1] += FloorDiv(static_cast<int64_t>(s) * g.right, shift_div);
            }
        } else {
            const int sl = read(pos, 0), sr = read(pos, 1);
            if (mono_out) {
                // The sides are averaged and rounded down first and scaled afterwards; scaling
                // each side first could differ by one.
                o[0] += FloorDiv(static_cast<int64_t>(FloorDiv(sl + sr, 2)) * g.mean, shift_div);
            } else {
                o[0] += FloorDiv(static_cast<int64_t>(sl) * g.left, shift_div);
                o[1] += FloorDiv(static_cast<int64_t>(sr) * g.right, shift_div);
            }
        }
        // Moves on after the frame is mixed, whatever the gain, so a silent voice reaches its end
        // at the same time as a loud one.
        pos += dir * static_cast<int64_t>(step);
    }
    // An end is noticed only when another frame is wanted, so a sound whose last frame is the last
    // one asked for still counts as playing.
    return true;
}

// ---- the library side ----------------------------------------------------------------------------------

SND_SAMPLE* MakeSample(const Voice& v) {
    unsigned int mode = (v.bits == 16 ? SND_16BITS : SND_8BITS) | (v.channels == 2 ? SND_STEREO : SND_MONO) |
                        SND_SIGNED | v.loop | (v.spatial ? 0u : SND_2D);
    SND_SAMPLE* s = SND_Sample_Alloc(SND_FREE, v.length, mode, kRate, 255, 128, 255);
    if (!s) return nullptr;
    int ls, le;
    // The same frames the reference reads, including a guard that falls inside the data. The
    // frames behind the data are not copied, so the guard there is the library's own work.
    const std::vector<int> a = VoiceData(v, &ls, &le);
    void *p1, *p2;
    unsigned int l1, l2;
    const int bytes = v.length * v.channels * v.bits / 8;
    // The lock starts at 0 and covers the whole sample, so all the data is written through the
    // first pointer.
    if (!SND_Sample_Lock(s, 0, bytes, &p1, &p2, &l1, &l2)) return nullptr;
    for (int i = 0; i < v.length * v.channels; i++) {
        if (v.bits == 16)
            static_cast<int16_t*>(p1)[i] = static_cast<int16_t>(a[i]);
        else
            static_cast<int8_t*>(p1)[i] = static_cast<int8_t>(a[i]);
    }
    SND_Sample_Unlock(s, p1, p2, l1, l2);
    if (v.loop_start >= 0) SND_Sample_SetLoopPoints(s, v.loop_start, v.loop_end);
    return s;
}

struct Case {
    std::string name;
    int mixer;  // as given to SND_SetMixer: 0 nearest stereo, 4 quality stereo, 8, 9 mono
    // The number of SND_Update calls; voices marked as ending must do so within blocks * 1024
    // frames.
    int blocks;
    std::vector<Voice> voices;
};

// Lets a case name only the fields that differ from the defaults.
Voice V(std::function<void(Voice&)> set) {
    Voice v;
    set(v);
    return v;
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    // Rates below and above the output rate, odd steps, across blocks.
    cases.push_back({"one-shot at the output rate ends at its last frame", 4, 2, {V([](Voice& v) {
                         v.length = 700;
                         v.ends = true;
                     })}});
    cases.push_back({"half speed, interpolated, normal loop", 4, 3, {V([](Voice& v) {
                         // Half a frame per output frame: the first pass up to frame 299 takes 600
                         // output frames and each turn of the loop 400, so block edges fall inside
                         // the loop.
                         v.length = 400;
                         v.loop = SND_LOOP_NORMAL;
                         v.loop_start = 100;
                         v.loop_end = 299;
                         v.frequency = 22050;
                     })}});
    cases.push_back({"8-bit above the output rate, nearest frame", 0, 3, {V([](Voice& v) {
                         v.bits = 8;
                         v.length = 900;
                         v.loop = SND_LOOP_NORMAL;
                         v.frequency = 48000;
                     })}});
    cases.push_back({"odd speed stereo bidirectional", 4, 4, {V([](Voice& v) {
                         v.channels = 2;
                         v.length = 200;
                         v.loop = SND_LOOP_BIDI;
                         v.loop_start = 50;
                         v.loop_end = 149;
                         v.frequency = 33333;
                         v.pan = -1;
                     })}});
    cases.push_back({"bidirectional loop shorter than a step", 4, 2, {V([](Voice& v) {
                         v.bits = 8;
                         v.length = 30;
                         v.loop = SND_LOOP_BIDI;
                         v.loop_start = 10;
                         v.loop_end = 14;
                         v.frequency = 3 * kRate + 17;
                     })}});
    cases.push_back({"normal loop of two frames at four times the rate", 4, 1, {V([](Voice& v) {
                         v.length = 8;
                         v.loop = SND_LOOP_NORMAL;
                         v.loop_start = 5;
                         v.loop_end = 6;
                         v.frequency = 176401;
                     })}});
    cases.push_back({"backwards through a normal loop", 4, 3, {V([](Voice& v) {
                         // Starting at position 0 while moving backwards is already at the lower
                         // boundary, so the first step adds the loop length and reads position
                         // 500. That is the guard, a copy of frame 0.
                         v.length = 500;
                         v.loop = SND_LOOP_NORMAL;
                         v.frequency = -30000;
                     })}});
    cases.push_back({"backwards one-shot from its last frame", 4, 2, {V([](Voice& v) {
                         v.length = 600;
                         v.frequency = -kRate;
                         v.start = 599;
                         v.ends = true;
                     })}});
    cases.push_back({"a frequency below 200 plays at 200", 4, 1, {V([](Voice& v) {
                         // One block at 200 Hz advances about 4.6 frames; at 50 Hz it would be
                         // about 1.2, so the two cannot be confused.
                         v.length = 50;
                         v.loop = SND_LOOP_NORMAL;
                         v.frequency = 50;
                     })}});
    cases.push_back({"one-shot with a file loop plays to its end", 4, 2, {V([](Voice& v) {
                         v.length = 800;
                         v.loop_start = 100;
                         v.loop_end = 199;
                         v.ends = true;
                     })}});
    cases.push_back({"started past the loop end", 4, 2, {V([](Voice& v) {
                         // Frames 400 to 599 are played once. At 600 the loop length of 100 is
                         // taken off until the position is 0, and from there the sound stays in
                         // the loop.
                         v.length = 600;
                         v.loop = SND_LOOP_NORMAL;
                         v.loop_start = 0;
                         v.loop_end = 99;
                         v.start = 400;
                     })}});
    // Every sample width and layout both interpolated and not, over whole
    // blocks and with ends that do not fill a group of eight frames.
    for (int mixer : {0, 4})
        for (int bits : {8, 16})
            for (int channels : {1, 2})
                cases.push_back({std::to_string(bits) + "-bit " + (channels == 2 ? "stereo" : "mono") +
                                     (mixer ? " interpolated" : " nearest") + ", normal loop",
                                 mixer,
                                 2,
                                 {V([=](Voice& v) {
                                     v.bits = bits;
                                     v.channels = channels;
                                     // A pan of 40 gives gains of 234 and 101, so swapped sides in
                                     // a mono sample's output would be noticed.
                                     v.pan = channels == 2 ? -1 : 40;
                                     v.length = 997;
                                     v.loop = SND_LOOP_NORMAL;
                                     v.loop_start = 3;
                                     v.loop_end = 990;
                                     v.frequency = 37777;
                                 })}});
    // Pan and volume.
    for (int pan : {0, 64, 128, 255}) {
        // At pan 64 the sides come to 200 * 221 / 255 = 173 and 200 * 128 / 255 = 100.
        cases.push_back({"pan " + std::to_string(pan) + " at volume 200", 0, 1, {V([pan](Voice& v) {
                             v.length = 2000;
                             v.pan = pan;
                             v.volume = 200;
                         })}});
    }
    cases.push_back({"unpanned stereo keeps its sides", 0, 1, {V([](Voice& v) {
                         v.channels = 2;
                         v.bits = 8;
                         v.length = 1500;
                         v.pan = -1;
                         v.volume = 90;
                     })}});
    // Nothing is added to the output, yet the voice must end after 1500 of the 2048 frames;
    // skipping silent voices without moving them would fail here.
    cases.push_back({"silent channel keeps moving", 4, 2, {V([](Voice& v) {
                         v.length = 1500;
                         v.volume = 0;
                         v.ends = true;
                     })}});
    // Mono output rows.
    cases.push_back({"mono row, stereo sample", 8, 1, {V([](Voice& v) {
                         v.channels = 2;
                         v.length = 3000;
                         v.pan = 30;
                     })}});
    cases.push_back({"quality mono row, 8-bit at 30000 Hz", 9, 2, {V([](Voice& v) {
                         v.bits = 8;
                         v.length = 3000;
                         v.frequency = 30000;
                     })}});
    // 3D distance: volume from the rolloff, pan from the listener's right.
    cases.push_back({"3D source at distance 5, right of the listener", 4, 1, {V([](Voice& v) {
                         v.spatial = true;
                         v.length = 2000;
                         v.where[0] = 3;
                         v.where[2] = 4;
                     })}});
    // Distance 0.5 counts as 1 for the volume, which stays at 255, but the direction uses the real
    // distance: -0.5 / 0.5 gives pan 0, fully left.
    cases.push_back({"3D source inside the minimum distance", 4, 1, {V([](Voice& v) {
                         v.spatial = true;
                         v.length = 2000;
                         v.where[0] = -0.5f;
                     })}});
    // Several channels summed past the 16-bit range.
    cases.push_back({"three loud channels summed",
                     4,
                     2,
                     {V([](Voice& v) {
                          v.length = 1800;
                          // Each voice can reach 32000 * 255 / 256 = 31875, so three together can
                          // come to 95625. The accumulators must hold that without clipping.
                          v.amplitude = 32000;
                          v.pan = -1;
                          v.seed = 7;
                      }),
                      V([](Voice& v) {
                          v.length = 1800;
                          v.amplitude = 32000;
                          v.pan = -1;
                          v.seed = 8;
                          v.frequency = 40000;
                      }),
                      V([](Voice& v) {
                          v.channels = 2;
                          v.length = 900;
                          v.pan = -1;
                          v.seed = 9;
                          v.loop = SND_LOOP_NORMAL;
                      })}});
    return cases;
}

class MixerTest : public ::testing::Test {
protected:
    void Start(int mixer, unsigned int flags = 0) {
        // Output and mixer are chosen before SND_Init, so each test begins with a closed library.
        ASSERT_TRUE(SND_SetOutput(SND_OUTPUT_MANUAL));
        ASSERT_TRUE(SND_SetMixer(mixer));
        ASSERT_TRUE(SND_Init(kRate, 8, flags)) << SND_GetError();
        ASSERT_EQ(kBlock, SND_DSP_GetBufferLength());
    }
    void TearDown() override {
        // Puts back the process-wide settings a test may have changed, also when an assertion
        // ended it early.
        snd_cpu_allow_wide(1);
        SND_Close();
        SND_SetMixer(SND_MIXER_QUALITY_AUTODETECT);
        SND_SetOutput(SND_OUTPUT_NOSOUND);
    }
};

// Both versions of the inner loops (the 256-bit one only where the processor
// has it) against the reference.
TEST_F(MixerTest, AccumulatorsMatchTheReferenceMixer) {
    for (const Case& c : Cases())
        for (int wide : {1, 0}) {
            SCOPED_TRACE(c.name + (wide ? "" : ", baseline loops"));
            snd_cpu_allow_wide(wide);
            Start(c.mixer);
            const bool mono_out = c.mixer == SND_MIXER_MONO || c.mixer == SND_MIXER_QUALITY_MONO;
            std::vector<int> handles;
            for (const Voice& v : c.voices) {
                SND_SAMPLE* s = MakeSample(v);
                ASSERT_NE(nullptr, s);
                // Nothing is mixed until SND_Update on this output, so the settings below are in
                // force from the first frame although the sound has already been started.
                const int h = SND_PlaySound(SND_FREE, s);
                ASSERT_GE(h, 0);
                SND_SetFrequency(h, v.frequency);
                SND_SetVolume(h, v.volume);
                SND_SetPan(h, v.pan);
                if (v.spatial) SND_3D_SetAttributes(h, v.where, nullptr);
                if (v.start >= 0) SND_SetCurrentPosition(h, static_cast<unsigned int>(v.start));
                handles.push_back(h);
            }
            Capture capture;
            capture.channels = mono_out ? 1 : 2;
            // Units run by rising priority, so at 950 this one sees the accumulators after the
            // units with lower numbers have added their sound.
            SND_DSPUNIT* unit = SND_DSP_Create(CaptureCallback, 950, &capture);
            ASSERT_NE(nullptr, unit);
            SND_DSP_SetActive(unit, 1);
            for (int b = 0; b < c.blocks; b++) SND_Update();

            const int frames = c.blocks * kBlock;
            // Starts at zero because ReferenceVoice adds to it, voice after voice, as the channels
            // add to the accumulators.
            std::vector<int64_t> expected(static_cast<size_t>(frames) * capture.channels, 0);
            for (size_t i = 0; i < c.voices.size(); i++) {
                const bool playing = ReferenceVoice(c.voices[i], c.mixer, frames, &expected);
                EXPECT_EQ(playing ? 1 : 0, SND_IsPlaying(handles[i])) << "voice " << i;
                // Checks the case itself: a voice that outlasts the blocks would never exercise
                // its end.
                if (c.voices[i].ends) {
                    EXPECT_FALSE(playing) << "the case meant voice " << i << " to end";
                }
            }
            ASSERT_EQ(expected.size(), capture.values.size());
            int mismatches = 0;
            // Stops after five differences, as one wrong step would make nearly every later value
            // differ too.
            for (size_t i = 0; i < expected.size() && mismatches < 5; i++) {
                if (expected[i] != capture.values[i]) {
                    ADD_FAILURE() << "value " << i << " (frame " << i / capture.channels << "): expected "
                                  << expected[i] << ", mixed " << capture.values[i];
                    mismatches++;
                }
            }
            // Closed on each turn, because TearDown runs only once per test and the next Start
            // needs a closed library. The capture unit also holds a pointer to a local of this
            // turn.
            SND_Close();
        }
}

TEST_F(MixerTest, PanLawEndsAndCentre) {
    Start(SND_MIXER_QUALITY_AUTODETECT);
    SND_SAMPLE* s = SND_Sample_Alloc(SND_FREE, 100, SND_NORMAL | SND_2D, kRate, 255, 128, 255);
    const int h = SND_PlaySound(SND_FREE, s);
    // The low 12 bits of a handle are the channel's index.
    SND_CHANNEL* ch = &snd_state->channels[h & 0xFFF];
    // The left side uses 255 - pan, so at 128 it looks up 127 and gets 180 while the right gets
    // 181: the centre is not quite even.
    struct Law {
        int pan, left, right;
    } laws[] = {{0, 255, 0}, {128, 180, 181}, {255, 0, 255}, {64, 221, 128}, {-1, 255, 255}};
    for (const Law& law : laws) {
        SND_SetPan(h, law.pan);
        EXPECT_EQ(law.left, ch->left_volume) << law.pan;
        EXPECT_EQ(law.right, ch->right_volume) << law.pan;
    }
}

TEST_F(MixerTest, OneShotFreesItsChannelInTheBlockItEnds) {
    Start(SND_MIXER_QUALITY_AUTODETECT);
    // Ten frames more than a block, so the first update leaves the sound playing at position 1024
    // and the second ends it after ten frames.
    SND_SAMPLE* s = SND_Sample_Alloc(SND_FREE, kBlock + 10, SND_NORMAL | SND_2D, kRate, 255, 128, 255);
    const int h = SND_PlaySound(SND_FREE, s);
    SND_Update();
    EXPECT_EQ(1, SND_IsPlaying(h));
    EXPECT_EQ(static_cast<unsigned int>(kBlock), SND_GetCurrentPosition(h));
    SND_Update();
    EXPECT_EQ(0, SND_IsPlaying(h));
    EXPECT_EQ(0, SND_GetChannelsPlaying());
    EXPECT_EQ(0, snd_state->channels[h & 0xFFF].priority.load());
    // With every other channel busy, a new sound takes the free one rather
    // than steal.
    SND_SAMPLE* loop = SND_Sample_Alloc(SND_FREE, 100, SND_NORMAL | SND_2D | SND_LOOP_NORMAL, kRate, 255, 128, 255);
    std::vector<int> busy;
    // Start asks for eight channels; seven loops leave just the one the one-shot gave back.
    for (int i = 0; i < 7; i++) busy.push_back(SND_PlaySound(SND_FREE, loop));
    EXPECT_EQ(h & 0xFFF, SND_PlaySound(SND_FREE, s) & 0xFFF);
    for (int b : busy) EXPECT_EQ(1, SND_IsPlaying(b));
}

TEST_F(MixerTest, DspChainOrderAndFreeingAUnitKeepsItsChannels) {
    Start(SND_MIXER_QUALITY_AUTODETECT);
    // A lambda with captures cannot become a plain callback pointer, so the trace is static and
    // has to be cleared by hand.
    static std::string trace;
    trace.clear();
    auto mark = [](void*, void* current, int, void* param) -> void* {
        trace += static_cast<const char*>(param);
        return current;
    };
    // Created in the order b, c, a, so the expected "abc" cannot come from creation order alone.
    SND_DSPUNIT* b = SND_DSP_Create(mark, 500, const_cast<char*>("b"));
    SND_DSPUNIT* c = SND_DSP_Create(mark, 500, const_cast<char*>("c"));
    SND_DSPUNIT* a = SND_DSP_Create(mark, 50, const_cast<char*>("a"));
    for (SND_DSPUNIT* u : {a, b, c}) SND_DSP_SetActive(u, 1);
    SND_Update();
    EXPECT_EQ("abc", trace);  // by priority; equal priorities in creation order
    // Raising a from 50 to 600 must move it behind b at 500, and the inactive c must drop out of
    // the run.
    SND_DSP_SetPriority(a, 600);
    SND_DSP_SetActive(c, 0);
    trace.clear();
    SND_Update();
    EXPECT_EQ("ba", trace);

    // A sound played through a unit of its own goes on through the
    // sound-effect unit when that unit is freed.
    SND_SAMPLE* s = SND_Sample_Alloc(SND_FREE, 4000, SND_NORMAL | SND_2D | SND_LOOP_NORMAL, kRate, 255, 128, 255);
    SND_DSPUNIT* own = SND_DSP_Create(nullptr, 150, nullptr);
    SND_DSP_SetActive(own, 1);
    const int h = SND_PlaySoundEx(SND_FREE, s, own, 0);
    ASSERT_GE(h, 0);
    SND_CHANNEL* ch = &snd_state->channels[h & 0xFFF];
    EXPECT_EQ(own, ch->dsp_unit);
    SND_Update();
    // One block has been mixed through the sound's own unit. After that unit is freed the position
    // must go on from 1024 to 2048, not stop or start again.
    const unsigned int before = SND_GetCurrentPosition(h);
    EXPECT_EQ(static_cast<unsigned int>(kBlock), before);
    SND_DSP_Free(own);
    EXPECT_EQ(SND_DSP_GetSFXUnit(), ch->dsp_unit);
    SND_Update();
    EXPECT_EQ(before + kBlock, SND_GetCurrentPosition(h));
    for (SND_DSPUNIT* u : {a, b, c}) SND_DSP_Free(u);
    SND_DSP_Free(a);  // no longer in the list: ignored
}

TEST_F(MixerTest, SpectrumPeaksAtTheSinesBin) {
    Start(SND_MIXER_QUALITY_AUTODETECT);
    // 40 whole cycles in 1024 frames, looping: bin 40 exactly.
    SND_SAMPLE* s = SND_Sample_Alloc(SND_FREE, 1024, SND_NORMAL | SND_2D | SND_LOOP_NORMAL, kRate, 255, 128, 255);
    void *p1, *p2;
    unsigned int l1, l2;
    SND_Sample_Lock(s, 0, 2048, &p1, &p2, &l1, &l2);
    for (int i = 0; i < 1024; i++)
        static_cast<int16_t*>(p1)[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 40 * i / 1024.0));
    SND_Sample_Unlock(s, p1, p2, l1, l2);
    EXPECT_EQ(nullptr, SND_DSP_GetSpectrum());
    SND_DSPUNIT* fft = SND_DSP_GetFFTUnit();
    ASSERT_NE(nullptr, fft);
    EXPECT_EQ(0, SND_DSP_GetActive(fft));
    SND_DSP_SetActive(fft, 1);
    SND_PlaySound(SND_FREE, s);
    for (int i = 0; i < 3; i++) SND_Update();
    const float* spectrum = SND_DSP_GetSpectrum();
    ASSERT_NE(nullptr, spectrum);
    int peak = 0;
    // The upper half of a 1024-point transform of real samples mirrors the lower, so 512 bins are
    // enough; bin 0 is the first candidate.
    for (int b = 1; b < 512; b++)
        if (spectrum[b] > spectrum[peak]) peak = b;
    EXPECT_EQ(40, peak);
    // 8000 at pan 128 is about 0.705 x 8000 per side; half of it lands in the bin.
    EXPECT_NEAR(8000 * 0.7059 / 2 / 4000, spectrum[40], 0.01);
    // Bin 80 is twice the sine's frequency, where distortion would show.
    EXPECT_LT(spectrum[80], 0.01f);
}

TEST_F(MixerTest, LevelsFromTheMeterAndFromAPeakScan) {
    // The same levels are expected with the metering flag and without it.
    for (unsigned int flags : {0u, SND_INIT_LEVEL_METERING}) {
        SCOPED_TRACE(flags);
        Start(SND_MIXER_QUALITY_AUTODETECT, flags);
        SND_SAMPLE* s = SND_Sample_Alloc(SND_FREE, 4096, SND_NORMAL | SND_2D | SND_LOOP_NORMAL, kRate, 255, 128, 255);
        void *p1, *p2;
        unsigned int l1, l2;
        SND_Sample_Lock(s, 0, 8192, &p1, &p2, &l1, &l2);
        // Every sample has the same magnitude, so the peak does not depend on which part of the
        // sound is examined.
        for (int i = 0; i < 4096; i++) static_cast<int16_t*>(p1)[i] = static_cast<int16_t>(i % 2 ? 16384 : -16384);
        SND_Sample_Unlock(s, p1, p2, l1, l2);
        const int h = SND_PlaySound(SND_FREE, s);
        SND_SetPan(h, 0);
        for (int i = 0; i < 3; i++) SND_Update();
        // Values no level can have, so an output left unwritten fails the checks.
        float left = -1, right = -1;
        EXPECT_EQ(1, SND_GetCurrentLevels(h, &left, &right));
        // Pan 0 gives the left side 255 and the right 0. The peak is 16384 * 255 / 256 = 16320,
        // and twice that over 65536 is about 0.498.
        EXPECT_FLOAT_EQ(2 * (16384 * 255 / 256) / 65536.0f, left);
        EXPECT_EQ(0.0f, right);
        // The next turn initialises the library with other flags and needs it closed.
        SND_Close();
    }
}

}  // namespace
