// The eight looping music pieces "./data/music/NAME.ogg": short synthesized
// tunes (chords, bass, a lead line and drums) rendered into a ring, so that
// note tails that pass the end sound again at the start and the loop joins
// without a seam.
#include "Audio.h"

#include <cmath>
#include <string>
#include <vector>

namespace datagen {

namespace {

constexpr double kTwoPi = 2.0 * kPi;
constexpr int kRate = 44100;

// Describes one piece: compose() reads everything but the name from here, so a new tune is one
// more row in styles(). The chord list may be shorter than the bar count, because it is repeated.
struct Style {
    const char* name;
    double bpm;
    int beatsPerBar;
    int bars;
    int root;                 // MIDI note of the key
    std::vector<int> scale;   // semitones
    std::vector<int> chords;  // scale degree of each bar's chord
    int leadWave;             // 0 sine-ish flute, 1 square, 2 marimba, 3 brass
    double drums;             // drum level
    // Delay of the off-beat lead notes, as a share of half a beat; 0 plays them straight.
    double swing;
    uint64_t seed;
};

double midiHz(double n) { return 440.0 * std::pow(2.0, (n - 69.0) / 12.0); }

// Stereo mixing buffer exactly as long as the loop. Notes add to what is already there, so
// overlapping notes and instruments mix by themselves.
class Ring {
public:
    explicit Ring(size_t frames) : l_(frames, 0.0f), r_(frames, 0.0f) {}
    size_t frames() const { return l_.size(); }
    // The modulo folds a tail past the end back to the start: in a ring of 1000 frames, frame 1010
    // lands on 10. The ring must not be empty. Pan runs from 0 (left) to 1 (right), and 0.5 gives
    // each side half the sample.
    void add(size_t frame, float v, float pan) {
        size_t i = frame % l_.size();
        l_[i] += v * (1.0f - pan);
        r_[i] += v * pan;
    }
    Pcm toPcm() const {
        Pcm p;
        p.rate = kRate;
        p.channels = 2;
        p.samples.resize(l_.size() * 2);
        for (size_t i = 0; i < l_.size(); ++i) {
            p.samples[2 * i] = l_[i];
            p.samples[2 * i + 1] = r_[i];
        }
        return p;
    }

private:
    std::vector<float> l_, r_;
};

// One note of an instrument into the ring.
void note(Ring& ring, size_t start, double seconds, double hz, double amp, int wave, float pan) {
    size_t n = size_t(seconds * kRate);
    double ph = 0, ph2 = 0;
    for (size_t i = 0; i < n; ++i) {
        double t = double(i) / kRate;
        double s = 0, e = 0;
        switch (wave) {
            case 0:  // flute: soft sine with breath vibrato
                // The phase is summed frame by frame rather than computed from t, so the varying
                // frequency bends the wave without jumps.
                ph += kTwoPi * hz * (1 + 0.004 * std::sin(kTwoPi * 5.5 * t)) / kRate;
                s = std::sin(ph) + 0.2 * std::sin(2 * ph);
                e = std::min(1.0, t / 0.04) * std::exp(-t / (seconds * 0.9));
                break;
            case 1:  // square lead
                ph += hz / kRate;
                s = (ph - std::floor(ph) < 0.5 ? 0.5 : -0.5);
                e = std::min(1.0, t / 0.01) * std::exp(-t / (seconds * 0.7));
                break;
            case 2:  // marimba
                ph += kTwoPi * hz / kRate;
                ph2 += kTwoPi * hz * 4.0 / kRate;
                s = std::sin(ph) + 0.3 * std::sin(ph2) * std::exp(-t / 0.03);
                e = std::exp(-t / 0.35);
                break;
            case 3:  // brass-ish: saw through a bright envelope
                ph += hz / kRate;
                s = 2.0 * (ph - std::floor(ph)) - 1.0;
                s *= 0.5;
                e = std::min(1.0, t / 0.03) * (0.7 + 0.3 * std::exp(-t / 0.1)) * std::exp(-t / (seconds * 1.2));
                break;
            case 4:  // pad: two detuned saws, slow swell
                ph += hz / kRate;
                ph2 += hz * 1.006 / kRate;
                // The sum of the two saws runs from 0 to 2; halving it and taking off 0.5 centres
                // it on zero, so the pad adds no constant offset.
                s = 0.5 * ((ph - std::floor(ph)) + (ph2 - std::floor(ph2))) - 0.5;
                e = std::min(1.0, t / 0.3) * std::min(1.0, (seconds - t) / 0.3);
                break;
            case 5:  // bass
                ph += kTwoPi * hz / kRate;
                s = std::sin(ph) + 0.25 * std::sin(2 * ph);
                e = std::min(1.0, t / 0.01) * std::exp(-t / (seconds * 0.8));
                break;
        }
        // Release to zero at the note's end.
        double rel = std::min(1.0, double(n - i) / (0.01 * kRate));
        // The release factor falls over the last 441 frames (0.01 s), because the exponential
        // envelopes are still above zero at the end and a cut there would click.
        ring.add(start + i, float(s * e * rel * amp), pan);
    }
}

// The kick is a pure tone and ignores nz; snare and hat draw from it, so the noise they get
// depends on the hits played before them.
void drum(Ring& ring, size_t start, int kind, double amp, Noise& nz) {
    if (kind == 0) {  // kick
        double ph = 0;
        for (size_t i = 0; i < size_t(0.25 * kRate); ++i) {
            double t = double(i) / kRate;
            // The pitch drops from 160 Hz towards 50 Hz within about a tenth of a second, which
            // gives the thump.
            ph += kTwoPi * (50 + 110 * std::exp(-t / 0.03)) / kRate;
            ring.add(start + i, float(std::sin(ph) * std::exp(-t / 0.08) * amp), 0.5f);
        }
    } else if (kind == 1) {  // snare
        LowPass lp;
        for (size_t i = 0; i < size_t(0.2 * kRate); ++i) {
            double t = double(i) / kRate;
            float n = nz.next();
            ring.add(start + i, float((n - lp.step(n, 0.1f)) * std::exp(-t / 0.05) * amp * 0.6), 0.55f);
        }
    } else {  // hat
        LowPass lp;
        for (size_t i = 0; i < size_t(0.05 * kRate); ++i) {
            double t = double(i) / kRate;
            float n = nz.next();
            ring.add(start + i, float((n - lp.step(n, 0.5f)) * std::exp(-t / 0.012) * amp * 0.35), 0.4f);
        }
    }
}

// Renders the bars in order. The random choices of bass and lead share one generator, so an added,
// dropped or moved draw changes the rest of the tune.
Pcm compose(const Style& st) {
    Rng rng(st.seed);
    Noise nz(st.seed + 99);
    const double beat = 60.0 / st.bpm;
    // Beats are cut to whole frames and the ring is built from them, so the last bar ends exactly
    // where the first begins: 124 bpm gives 21338 frames, not 21338.7.
    const size_t beatFrames = size_t(beat * kRate);
    const size_t barFrames = beatFrames * size_t(st.beatsPerBar);
    Ring ring(barFrames * size_t(st.bars));
    // Turns a scale step into a MIDI note, with the division rounded down so that steps below the
    // root work: in a seven-note scale, -1 gives octave -1 and step 6, which in major is root - 12
    // + 11.
    auto degree = [&](int d, int octave) {
        int n = int(st.scale.size());
        int o = d >= 0 ? d / n : -((-d + n - 1) / n);
        int k = d - o * n;
        return st.root + 12 * (o + octave) + st.scale[size_t(k)];
    };
    int lastDeg = 0;
    for (int bar = 0; bar < st.bars; ++bar) {
        int chord = st.chords[size_t(bar) % st.chords.size()];
        size_t b0 = size_t(bar) * barFrames;
        double barSeconds = beat * st.beatsPerBar;
        // Pad chord.
        for (int k = 0; k < 3; ++k)
            note(ring, b0, barSeconds, midiHz(degree(chord + 2 * k, 0)), 0.06, 4, 0.3f + 0.2f * float(k));
        // Bass: root on the bar, fifth or octave between.
        for (int b = 0; b < st.beatsPerBar; ++b) {
            // The offsets count scale steps, not semitones: 4 and 7 are a fifth and an octave in
            // the seven-note scales.
            int d = (b % 2 == 0) ? chord : chord + (rng.chance(0.5) ? 4 : 7);
            note(ring, b0 + size_t(b) * beatFrames, beat * 0.9, midiHz(degree(d, -1)), 0.22, 5, 0.5f);
        }
        // Lead: a walk over the scale that leans on chord tones.
        int steps = st.beatsPerBar * 2;
        for (int s = 0; s < steps; ++s) {
            // A rest leaves lastDeg alone, so the walk resumes from the last note played.
            if (rng.chance(0.22)) continue;
            int target = chord + 2 * rng.integer(0, 2);
            int d = rng.chance(0.6) ? target : lastDeg + rng.integer(-2, 2);
            lastDeg = d;
            double len = beat * 0.5 * (rng.chance(0.25) ? 2 : 1);
            // Multiplying before halving keeps whole beats exact: with 20045 frames to a beat,
            // step 2 lands on 20045, where halving first would give 20044.
            size_t at = b0 + size_t(s) * beatFrames / 2;
            if (s % 2 == 1) at += size_t(st.swing * beatFrames / 2);
            note(ring, at, len, midiHz(degree(d, 1)), 0.13, st.leadWave, 0.35f + 0.3f * float(rng.uniform()));
        }
        // Drums.
        if (st.drums > 0) {
            for (int b = 0; b < st.beatsPerBar; ++b) {
                size_t at = b0 + size_t(b) * beatFrames;
                drum(ring, at, b % 2 == 0 ? 0 : 1, st.drums, nz);
                drum(ring, at + beatFrames / 2, 2, st.drums, nz);
            }
        }
    }
    Pcm p = ring.toPcm();
    normalize(p, 0.8f, 0.0f);  // no fades: the piece loops
    return p;
}

std::vector<Style> styles() {
    const std::vector<int> major = {0, 2, 4, 5, 7, 9, 11};
    const std::vector<int> minor = {0, 2, 3, 5, 7, 8, 10};
    const std::vector<int> mixo = {0, 2, 4, 5, 7, 9, 10};
    const std::vector<int> penta = {0, 2, 4, 7, 9};
    return {
        {"menu", 100, 4, 8, 60, major, {0, 5, 3, 4}, 0, 0.0, 0.0, 801},
        {"theme1", 124, 4, 8, 62, major, {0, 3, 4, 0, 5, 3, 4, 4}, 1, 0.5, 0.1, 802},
        {"theme2", 96, 4, 8, 57, mixo, {0, 6, 3, 0}, 0, 0.25, 0.15, 803},
        {"theme3", 108, 4, 8, 55, penta, {0, 3, 2, 4}, 2, 0.45, 0.2, 804},
        {"theme4", 132, 3, 12, 65, major, {0, 4, 0, 3, 4, 0}, 3, 0.35, 0.0, 805},
        {"theme5", 138, 4, 8, 52, minor, {0, 5, 6, 4}, 1, 0.7, 0.0, 806},
        {"gameover", 72, 4, 6, 57, minor, {0, 5, 3, 4}, 0, 0.0, 0.0, 807},
        {"winner", 120, 4, 8, 60, major, {0, 3, 4, 0}, 3, 0.6, 0.0, 808},
    };
}

}  // namespace

void addMusicTasks(TaskList& tasks) {
    int serial = 2000;
    for (const Style& st : styles()) {
        // The styles are gone once this loop ends, so the task holds its own copy.
        Style s = st;
        // Each piece passes its own number to the encoder, 2000 to 2007 in list order, so
        // inserting a row shifts the later ones.
        int id = serial++;
        tasks.push_back({std::string("music/") + s.name, [s, id](const Output& out) {
                             out.write(std::string("data/music/") + s.name + ".ogg", encodeOgg(compose(s), 0.2f, id));
                         }});
    }
}

}  // namespace datagen
