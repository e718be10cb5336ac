// Records the effects that the game's sound layer plays (effect, pan, rate)
// in place of the sound library, for tests of menu and HUD input.
#ifndef ZIBRO_TESTS_FRONTEND_SOUNDRECORDER_H
#define ZIBRO_TESTS_FRONTEND_SOUNDRECORDER_H

#include <string>
#include <vector>

#include "game/Prefs.h"
#include "game/Sound.h"

struct PlayedEffect {
    int effect;
    int pan;
    int rate;
    bool operator==(const PlayedEffect& o) const { return effect == o.effect && pan == o.pan && rate == o.rate; }
};

class SoundRecorder {
public:
    SoundRecorder() {
        saved_ = gSoundLib;
        savedVolume_ = Sound_Volume;
        for (int k = 0; k < kEffectCount; k++) {
            savedBank_[k] = SoundBank[k];
            // Each slot gets a distinct address inside samples_, and playSound subtracts the start
            // to get the effect back: slot 5 holds samples_ + 5 and is recorded as effect 5. These
            // are markers, not samples to read.
            SoundBank[k] = reinterpret_cast<SND_SAMPLE*>(samples_ + k);
        }
        Sound_Volume = 4;
        current_ = this;
        gSoundLib.playSound = [](int, SND_SAMPLE* s) -> SND_CHANNEL_HANDLE {
            current_->played.push_back({static_cast<int>(reinterpret_cast<char*>(s) - current_->samples_), 0, 0});
            return 1;
        };
        gSoundLib.setFrequency = [](int, int hz) {
            // Rate and pan arrive in separate calls after playSound and go to the latest entry, so
            // one must exist: after clear() an effect has to play first.
            current_->played.back().rate = hz;
            return 1;
        };
        gSoundLib.setVolume = [](int, int) { return 1; };
        gSoundLib.setPan = [](int, int pan) {
            current_->played.back().pan = pan;
            return 1;
        };
        gSoundLib.stopSound = [](int) {
            current_->stops++;
            return 1;
        };
        gSoundLib.streamOpen = [](const char* name, unsigned int, int, int) -> SND_STREAM* {
            current_->music.push_back(name);
            // The name is recorded, then the null reports that no stream was opened.
            return nullptr;
        };
        gSoundLib.streamClose = [](SND_STREAM*) { return 1; };
    }
    ~SoundRecorder() {
        // The real calls return before current_ is cleared, so the table no longer leads to
        // functions that use it.
        gSoundLib = saved_;
        Sound_Volume = savedVolume_;
        for (int k = 0; k < kEffectCount; k++) SoundBank[k] = savedBank_[k];
        current_ = nullptr;
    }
    // The effect numbers played, in order.
    std::vector<int> effects() const {
        std::vector<int> out;
        for (const PlayedEffect& e : played) out.push_back(e.effect);
        return out;
    }
    // Leaves music and stops as they are.
    void clear() { played.clear(); }

    std::vector<PlayedEffect> played;
    std::vector<std::string> music;
    int stops = 0;

private:
    static inline SoundRecorder* current_ = nullptr;
    SoundLibCalls saved_;
    int savedVolume_;
    SND_SAMPLE* savedBank_[kEffectCount];
    char samples_[kEffectCount];
};

#endif
