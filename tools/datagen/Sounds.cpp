// The 43 game effects of "./data/sounds/": short synthesized sounds, one per
// effect id. The game plays them at a rate in Hz of its own choosing (to vary
// the pitch), so each file's sample rate is the rate the game usually plays
// it at: the sound then has its designed pitch in play.
#include "Audio.h"

#include <cmath>
#include <functional>
#include <string>

namespace datagen {

namespace {

// Synthesizes the game's effects from sines, sawtooths, seeded noise and resonant filters, then
// registers one output task for each. The effect table pairs a file name with a closure that
// builds a mono run of samples by calling the generators, most of which work out one value at a
// time through a shared per-sample loop. Layered effects add further runs onto the first, and all
// runs in one effect must share its sample rate. Levels may pass full scale while a sound is being
// built, because the task normalizes the finished sum just before encoding it. Nothing is
// synthesized while tasks are being registered; the closures run when a task does.
constexpr double kTwoPi = 2.0 * kPi;

// Resonant band-pass (RBJ biquad, constant peak gain).
struct BandPass {
    // The feed-forward term for the previous input is zero in this filter, so there is no b1, and
    // x1 is kept only to become x2. The last four fields are the signal history, which set()
    // leaves alone, so a sweep can retune the filter between samples without restarting it.
    double b0 = 0, b2 = 0, a1 = 0, a2 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    void set(double rate, double freq, double q) {
        // Expects freq above 0 and below half of rate, and q above 0. A higher q narrows the band:
        // 900 Hz at q 1.5 passes a band roughly 600 Hz wide. Every coefficient is divided by a0,
        // so step() needs no scaling of its own.
        double w = kTwoPi * freq / rate, alpha = std::sin(w) / (2 * q), a0 = 1 + alpha;
        b0 = alpha / a0;
        b2 = -alpha / a0;
        a1 = -2 * std::cos(w) / a0;
        a2 = (1 - alpha) / a0;
    }
    float step(float x) {
        double y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
        // The older values must move before the newer ones are overwritten, or both history slots
        // would hold the same sample.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return float(y);
    }
};

using SampleFn = std::function<float(double t, double len)>;

// Calls f once per sample in time order, which the callers rely on: their closures carry phase,
// noise and filter state from one call to the next. Rendering ends before this returns, so a
// closure may safely capture the caller's locals by reference. f also receives the requested
// length in seconds, for envelopes that span the whole sound.
Pcm render(int rate, double seconds, const SampleFn& f) {
    Pcm p;
    p.rate = rate;
    // The count is truncated, so a fraction of a sample is dropped: 0.35 s at 11025 Hz is 3858.75
    // and gives 3858 samples.
    size_t n = size_t(seconds * rate);
    p.samples.resize(n);
    for (size_t i = 0; i < n; ++i) p.samples[i] = f(double(i) / rate, seconds);
    return p;
}

// Rises in a straight line from 0 to 1 over the attack, then falls exponentially. decay is a time
// constant, not a duration: with attack 0.01 and decay 0.25 the level is about 0.37 at 0.26 s. An
// attack of 0 skips the division and starts at full level.
double env(double t, double attack, double decay) {
    if (t < attack) return t / attack;
    return std::exp(-(t - attack) / decay);
}

// Sum of decaying partials (struck objects).
Pcm struck(int rate, double seconds, std::initializer_list<double> freqs, std::initializer_list<double> decays,
           double noiseAmt, uint64_t seed) {
    // decays is indexed by the position of each frequency, so it needs at least as many entries as
    // freqs.
    Noise nz(seed);
    std::vector<double> f(freqs), d(decays);
    return render(rate, seconds, [&](double t, double) {
        double s = 0;
        // Partial k is weakened by 1 / (k + 1), so the first frequency listed dominates: four
        // partials start at weights 1, 0.5, 0.33 and 0.25.
        for (size_t k = 0; k < f.size(); ++k) s += std::sin(kTwoPi * f[k] * t) * std::exp(-t / d[k]) / double(k + 1);
        // The noise is the click of contact. Its 6 ms time constant is fixed, so it dies away
        // quickly however long the partials ring.
        s += noiseAmt * nz.next() * std::exp(-t / 0.006);
        return float(s);
    });
}

// Band-passed noise with an envelope.
Pcm noiseBand(int rate, double seconds, double f0, double f1, double q,
              const std::function<double(double, double)>& amp, uint64_t seed) {
    Noise nz(seed);
    BandPass bp;
    Pcm p;
    p.rate = rate;
    size_t n = size_t(seconds * rate);
    p.samples.resize(n);
    for (size_t i = 0; i < n; ++i) {
        double t = double(i) / rate, u = t / seconds;
        // Retuned for every sample, as the centre glides in a straight line from f0 to f1; equal
        // values give a steady band. amp is also called once per sample in order, so it may draw
        // from a noise source of its own.
        bp.set(rate, f0 + (f1 - f0) * u, q);
        p.samples[i] = float(bp.step(nz.next()) * amp(t, seconds));
    }
    return p;
}

// A crowd: many band-passed voices, each swelling on its own.
Pcm crowd(int rate, double seconds, double pitch, bool cheer, uint64_t seed) {
    Rng rng(seed);
    const int voices = 14;
    // Voice v owns filters 2v and 2v + 1, the lower and upper resonance. With pitch 220 the base
    // falls between 176 and 286 Hz, which puts the lower one at about 387 to 629 Hz and the upper
    // at 968 to 1573 Hz.
    std::vector<BandPass> formant(voices * 2);
    std::vector<double> phase(voices), speed(voices), start(voices);
    for (int v = 0; v < voices; ++v) {
        double base = pitch * rng.range(0.8, 1.3);
        formant[size_t(v) * 2].set(rate, base * 2.2, 6);
        formant[size_t(v) * 2 + 1].set(rate, base * 5.5, 8);
        phase[size_t(v)] = rng.range(0, kTwoPi);
        speed[size_t(v)] = rng.range(3, 9);
        // Staggered entries of up to a quarter of a second keep the voices from starting as one
        // block.
        start[size_t(v)] = rng.range(0, 0.25);
    }
    Noise nz(seed + 1);
    return render(rate, seconds, [&](double t, double len) {
        double s = 0;
        for (int v = 0; v < voices; ++v) {
            double tv = t - start[size_t(v)];
            if (tv < 0) continue;
            double wob = 0.6 + 0.4 * std::sin(phase[size_t(v)] + speed[size_t(v)] * tv);
            // A cheer bursts in within 0.08 s and fades over the sound; otherwise the voice swells
            // and sinks as half a sine over 90% of the length. The clamp holds that sine at its
            // end, as it would go negative beyond it.
            double shape = cheer ? env(tv, 0.08, 0.5 * len) : std::sin(kPi * std::min(1.0, tv / (len * 0.9)));
            // Each sounding voice takes its own value from the shared noise, so the voices are not
            // filtered copies of one signal. Both filters of a voice get the same value.
            float n = nz.next();
            s += (formant[size_t(v) * 2].step(n) + 0.6 * formant[size_t(v) * 2 + 1].step(n)) * wob * shape;
        }
        return float(s);
    });
}

// wave selects the timbre: 1 is a square, 2 the buzz, and other values a plain sine.
Pcm chirp(int rate, double seconds, double f0, double f1, double decay, int wave) {
    double ph = 0;
    return render(rate, seconds, [&](double t, double len) {
        // The glide is geometric, covering equal musical intervals in equal times, so both
        // frequencies must be above zero. From 400 to 120 Hz the midpoint is about 219 Hz, not
        // 260.
        double f = f0 * std::pow(f1 / f0, t / len);
        // The phase is summed step by step because the frequency changes; taking the sine of f
        // times t would bend the pitch away from the intended glide.
        ph += kTwoPi * f / rate;
        double s = std::sin(ph);
        if (wave == 1)
            s = s > 0 ? 0.7 : -0.7;  // square
        else if (wave == 2)
            s = std::sin(ph + 1.5 * std::sin(2 * ph));  // FM buzz
        return float(s * env(t, 0.004, decay));
    });
}

// Note k starts at k times step and rings on under the later ones, and the last note gets step
// plus tail. Two notes with step 0.05 and tail 0.1 make 0.2 s.
Pcm arpeggio(int rate, std::initializer_list<double> notes, double step, double tail) {
    std::vector<double> f(notes);
    double len = step * double(f.size()) + tail;
    return render(rate, len, [&](double t, double) {
        double s = 0;
        for (size_t k = 0; k < f.size(); ++k) {
            double tk = t - step * double(k);
            if (tk < 0) continue;
            double e = env(tk, 0.005, 0.25);
            s += e * (std::sin(kTwoPi * f[k] * tk) + 0.3 * std::sin(kTwoPi * 2 * f[k] * tk));
        }
        return float(s);
    });
}

// Adds sample for sample without resampling, so both sounds need the same rate. into must have its
// rate set even when it is still empty, and the offset must not be negative. into grows with
// silence when the added sound ends later, and is never shortened.
void mix(Pcm& into, const Pcm& add, double gain, double offsetSeconds = 0) {
    size_t off = size_t(offsetSeconds * into.rate);
    if (into.samples.size() < off + add.samples.size()) into.samples.resize(off + add.samples.size(), 0.0f);
    for (size_t i = 0; i < add.samples.size(); ++i) into.samples[off + i] += float(add.samples[i] * gain);
}

// Speech-like babble: a buzzy source through two moving formants.
Pcm voice(int rate, double seconds, double pitch, int syllables, uint64_t seed, double gravel) {
    Rng rng(seed);
    std::vector<double> f1(static_cast<size_t>(syllables)), f2(static_cast<size_t>(syllables));
    for (int k = 0; k < syllables; ++k) {
        f1[size_t(k)] = rng.range(350, 800);
        f2[size_t(k)] = rng.range(900, 2300);
    }
    // Both filters keep their history across syllables; only their tuning changes.
    BandPass a, b;
    Noise nz(seed + 7);
    double ph = 0;
    return render(rate, seconds, [&](double t, double len) {
        double u = t / len * syllables;
        // The syllable index is capped in case rounding brings u up to the syllable count. For 4
        // syllables in 0.9 s, t = 0.5 gives u = 2.22: syllable 2, 22% of the way through.
        int k = std::min(syllables - 1, int(u));
        double frac = u - k;
        a.set(rate, f1[size_t(k)], 5);
        b.set(rate, f2[size_t(k)], 7);
        // The pitch wavers by 15% at 1.5 Hz while sinking by 20% of its starting value over the
        // whole length.
        double f = pitch * (1.0 + 0.15 * std::sin(kTwoPi * 1.5 * t) - 0.2 * t / len);
        // This phase counts cycles rather than radians, so its fractional part directly gives the
        // sawtooth below.
        ph += f / rate;
        double src = 2.0 * (ph - std::floor(ph)) - 1.0 + gravel * nz.next();
        double shape = std::sin(kPi * frac);
        // The squared half sine is zero where one syllable meets the next, which hides the sudden
        // jump of both formants there.
        return float((a.step(float(src)) + 0.7 * b.step(float(src))) * shape * shape);
    });
}

struct Effect {
    // The extension also chooses the encoder when the task runs.
    const char* file;
    std::function<Pcm()> make;
};

// The position in this list is the effect's id, so the order matters.
std::vector<Effect> effects() {
    return {
        {"collid.wav",
         [] {
             return struck(32000, 0.25, {950, 2400, 4100}, {0.03, 0.015, 0.008}, 0.5, 1);
         }},
        {"wosh.wav",
         [] {
             return noiseBand(
                 30000, 0.6, 500, 3000, 1.2,
                 [](double t, double l) { return std::sin(kPi * t / l) * std::sin(kPi * t / l); }, 2);
         }},
        {"poc.wav",
         [] {
             return struck(22050, 0.12, {620, 1240}, {0.02, 0.01}, 0.3, 3);
         }},
        {"glass.wav",
         [] {
             return struck(22050, 0.7, {2100, 3390, 4870, 6210}, {0.25, 0.18, 0.12, 0.08}, 0.2, 4);
         }},
        {"wood.wav",
         [] {
             return struck(22050, 0.25, {310, 720, 1130}, {0.05, 0.03, 0.015}, 0.8, 5);
         }},
        {"sand.wav",
         [] {
             // A second noise source shakes the loudness of the first, which gives the grain. The
             // 0.5 floor keeps the hiss from dropping out between grains.
             Noise grain(66);
             Pcm p = noiseBand(
                 22050, 0.35, 1800, 900, 0.8,
                 [&](double t, double) { return std::exp(-t / 0.1) * (0.5 + 0.5 * std::fabs(grain.next())); }, 6);
             return p;
         }},
        {"water.wav",
         [] {
             Pcm p = noiseBand(
                 22050, 0.9, 2500, 400, 0.7, [](double t, double) { return env(t, 0.01, 0.25); }, 7);
             Rng r(77);
             // Six short rising blips over the splash. The latest starts by 0.6 s and lasts 0.12
             // s, so all of them fit within the 0.9 s.
             for (int k = 0; k < 6; ++k)
                 mix(p, chirp(22050, 0.12, r.range(300, 600), r.range(900, 1500), 0.04, 0), 0.3, r.range(0.05, 0.6));
             return p;
         }},
        {"kwic.wav", [] { return chirp(22050, 0.09, 1100, 3200, 0.03, 0); }},
        {"claclac.wav",
         [] {
             Pcm p;
             // mix() turns offsets into samples with this rate, so it has to be set before the
             // first click is added.
             p.rate = 22050;
             for (int k = 0; k < 3; ++k)
                 mix(p, struck(22050, 0.06, {2600, 4100}, {0.01, 0.006}, 1.0, 8 + uint64_t(k)), 1.0, 0.09 * k);
             return p;
         }},
        {"collid2.wav",
         [] {
             return struck(22050, 0.2, {180, 430, 1500}, {0.05, 0.03, 0.01}, 0.6, 9);
         }},
        {"strike1.wav",
         [] {
             return struck(11025, 0.3, {1180, 2650}, {0.06, 0.02}, 1.0, 10);
         }},
        {"strike2.wav",
         [] {
             return struck(11025, 0.35, {95, 210}, {0.08, 0.04}, 0.4, 11);
         }},
        {"but1.wav", [] { return chirp(22050, 0.08, 880, 990, 0.04, 0); }},
        {"but2.wav", [] { return chirp(22050, 0.08, 700, 600, 0.04, 0); }},
        {"but3.wav",
         [] {
             return arpeggio(22050, {660, 990}, 0.05, 0.1);
         }},
        {"parrot.wav",
         [] {
             Pcm p = chirp(25000, 0.22, 1500, 2600, 0.1, 2);
             // Starts 0.04 s before the first squawk ends and lengthens the sound from 0.22 to
             // 0.48 s.
             mix(p, chirp(25000, 0.3, 2400, 1300, 0.12, 2), 1.0, 0.18);
             return p;
         }},
        {"stone.wav",
         [] {
             Pcm p = noiseBand(
                 16000, 0.9, 160, 260, 3, [](double t, double l) { return std::sin(kPi * t / l); }, 16);
             mix(p, chirp(16000, 0.6, 230, 190, 0.3, 2), 0.3, 0.15);
             return p;
         }},
        {"hole_good.wav",
         [] {
             Pcm p = crowd(25000, 2.2, 220, true, 17);
             mix(p, struck(25000, 0.3, {520, 1040}, {0.08, 0.04}, 0.3, 170), 0.8);
             mix(p, arpeggio(25000, {523, 659, 784, 1047}, 0.09, 0.5), 0.35, 0.1);
             return p;
         }},
        {"hole_ok.wav",
         [] {
             return arpeggio(30000, {440, 554, 659, 880}, 0.07, 0.35);
         }},
        {"hole_bad.wav",
         [] {
             Pcm p = crowd(25000, 1.6, 180, false, 19);
             mix(p, arpeggio(25000, {392, 370, 349, 330}, 0.15, 0.4), 0.3);
             return p;
         }},
        {"speak1.wav", [] { return voice(22050, 0.9, 160, 4, 20, 0.05); }},
        {"beachball.wav",
         [] {
             Pcm p = chirp(21000, 0.35, 240, 150, 0.09, 0);
             mix(p, struck(21000, 0.1, {500}, {0.02}, 0.5, 21), 0.5);
             return p;
         }},
        {"tamtam.wav",
         [] {
             return struck(11025, 0.6, {110, 176, 264, 390}, {0.25, 0.15, 0.08, 0.05}, 0.5, 22);
         }},
        {"torch.wav",
         [] {
             Noise crack(230);
             return noiseBand(
                 22050, 0.7, 700, 500, 0.6,
                 [&](double t, double l) {
                     // A rare high noise value triples the loudness for a single sample, heard as
                     // a crackle.
                     double c = crack.next() > 0.97 ? 3.0 : 1.0;
                     return std::sin(kPi * t / l) * c;
                 },
                 23);
         }},
        {"photo.wav",
         [] {
             Pcm p = struck(22050, 0.08, {3100, 5200}, {0.01, 0.005}, 1.2, 24);
             mix(p, struck(22050, 0.1, {1800, 2900}, {0.015, 0.008}, 1.0, 240), 0.9, 0.11);
             return p;
         }},
        {"star.wav",
         [] {
             return arpeggio(32000, {1319, 1568, 2093, 2637}, 0.05, 0.4);
         }},
        {"pop.wav",
         [] {
             Pcm p = noiseBand(
                 22050, 0.25, 900, 300, 0.9, [](double t, double) { return env(t, 0.002, 0.04); }, 26);
             mix(p, chirp(22050, 0.15, 400, 120, 0.05, 0), 0.8);
             return p;
         }},
        {"exit.wav",
         [] {
             Pcm p = noiseBand(
                 20000, 1.4, 400, 3000, 2, [](double t, double l) { return std::sin(kPi * t / l); }, 27);
             mix(p, arpeggio(20000, {523, 784, 1047, 1568}, 0.2, 0.6), 0.5);
             return p;
         }},
        {"metal.wav",
         [] {
             return struck(16000, 0.8, {440, 1187, 1630, 2311}, {0.4, 0.25, 0.15, 0.1}, 0.4, 28);
         }},
        {"boing.wav",
         [] {
             double ph = 0;
             return render(32000, 0.6, [&](double t, double) {
                 // The pitch drops from 300 Hz towards 180 Hz while an 18 Hz wobble of up to 25 Hz
                 // dies out: the twang of a spring.
                 double f = 180 + 120 * std::exp(-t / 0.15) + 25 * std::sin(kTwoPi * 18 * t) * std::exp(-t / 0.3);
                 ph += kTwoPi * f / 32000;
                 return float(std::sin(ph) * env(t, 0.003, 0.2));
             });
         }},
        {"fan.wav",
         [] {
             Pcm p = noiseBand(
                 32000, 0.5, 900, 900, 1.5, [](double t, double l) { return std::sin(kPi * t / l); }, 30);
             mix(p,
                 render(32000, 0.5,
                        [](double t, double l) {
                            return float(0.3 * std::sin(kTwoPi * 140 * t) * std::sin(kPi * t / l));
                        }),
                 1.0);
             return p;
         }},
        {"plane1.wav",
         [] {
             double ph = 0;
             Noise nz(31);
             return render(16000, 3.0, [&](double t, double l) {
                 // The pitch falls from about 109 to 81 Hz, like an engine passing by.
                 double f = 95 * (1.15 - 0.3 * t / l);
                 ph += f / 16000;
                 double saw = 2.0 * (ph - std::floor(ph)) - 1.0;
                 // A bell curve of loudness, peaking at 1.35 s of the 3 s. It starts at about a
                 // tenth of its peak and ends near 3%.
                 double a = std::exp(-std::pow((t - l * 0.45) / (l * 0.3), 2));
                 return float((saw * 0.7 + 0.2 * nz.next()) * a);
             });
         }},
        {"plane2.wav",
         [] {
             // A loop: every component completes whole cycles over the length.
             const int rate = 11025;
             // The 90 Hz saw and the 6 Hz tremor below must both complete whole cycles in this
             // length. A length of 1.5 would still work, with 135 and 9 cycles; 1.25 would cut the
             // saw at 112.5 and click at the seam.
             const double len = 1.0;
             Noise nz(32);
             std::vector<float> n(size_t(rate * len));
             for (auto& v : n) v = nz.next();
             // Declared outside the passes so that the second begins with the filter state left by
             // the end of the buffer.
             LowPass lp;
             for (int pass = 0; pass < 2; ++pass)  // the second pass starts settled, so it wraps
                 for (auto& v : n) v = lp.step(v, 0.2f);
             return render(rate, len, [&](double t, double) {
                 size_t i = size_t(t * rate) % n.size();
                 double saw = 2.0 * (t * 90 - std::floor(t * 90)) - 1.0;
                 return float(0.6 * saw * (0.8 + 0.2 * std::sin(kTwoPi * 6 * t)) + 0.8 * n[i]);
             });
         }},
        {"canon.wav",
         [] {
             Pcm p = noiseBand(
                 16000, 1.0, 300, 80, 0.7, [](double t, double) { return env(t, 0.003, 0.18); }, 33);
             mix(p, chirp(16000, 0.5, 120, 45, 0.15, 0), 1.2);
             return p;
         }},
        {"bumper.wav",
         [] {
             Pcm p = struck(32000, 0.4, {880, 1320, 1760}, {0.15, 0.1, 0.06}, 0.8, 34);
             mix(p, chirp(32000, 0.15, 300, 120, 0.04, 1), 0.4);
             return p;
         }},
        {"captain1.ogg", [] { return voice(22050, 1.6, 110, 5, 35, 0.25); }},
        {"captain2.ogg", [] { return voice(22050, 1.4, 120, 4, 36, 0.3); }},
        {"captain3.ogg", [] { return voice(22050, 1.8, 105, 6, 37, 0.25); }},
        {"captain4.ogg", [] { return voice(22050, 1.5, 125, 5, 38, 0.2); }},
        {"captain5.ogg", [] { return voice(22050, 1.3, 100, 4, 39, 0.35); }},
        {"captain6.ogg", [] { return voice(22050, 1.7, 115, 6, 40, 0.3); }},
        {"dive.wav",
         [] {
             Pcm p = chirp(32000, 0.5, 900, 150, 0.15, 0);
             // Ends at 0.65 s, so mix() extends the 0.5 s chirp.
             mix(p,
                 noiseBand(
                     32000, 0.6, 1500, 500, 0.8, [](double t, double) { return env(t, 0.005, 0.12); }, 41),
                 0.6, 0.05);
             return p;
         }},
        {"ghost.wav",
         [] {
             double ph = 0;
             return render(22050, 1.8, [&](double t, double l) {
                 // A slow sway and a light vibrato keep the pitch between 232 and 428 Hz.
                 double f = 330 + 90 * std::sin(kTwoPi * 0.6 * t) + 8 * std::sin(kTwoPi * 6 * t);
                 ph += kTwoPi * f / 22050;
                 return float((std::sin(ph) + 0.25 * std::sin(3 * ph)) * std::sin(kPi * t / l));
             });
         }},
    };
}

}  // namespace

void addSoundTasks(TaskList& tasks) {
    auto list = effects();
    for (size_t id = 0; id < list.size(); ++id) {
        // Copied, and captured by value below, because the list is gone by the time the task runs.
        Effect e = list[id];
        tasks.push_back({std::string("sound/") + e.file, [e, id](const Output& out) {
                             Pcm p = e.make();
                             std::string name(e.file);
                             // The loop is recognized by its file name, so renaming it in the
                             // table means changing it here too.
                             bool loop = name == "plane2.wav";
                             normalize(p, 0.85f, loop ? 0.0f : 3.0f);
                             // The length test comes first because subtracting 4 from a shorter
                             // name's unsigned size would wrap round to a huge position.
                             if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ogg") == 0)
                                 out.write("data/sounds/" + name, encodeOgg(p, 0.3f, int(1000 + id)));
                             else
                                 out.write("data/sounds/" + name, encodeWav(p));
                         }});
    }
}

}  // namespace datagen
