// What play makes heard, through a recording stand-in for the sound
// library: the judgement of a hole-in against par, the strike of a shot by
// its power, and the end of a stroke allowance.
#include <vector>

#include "PlayFixture.h"
#include "game/Sound.h"

namespace {

struct Heard {
    int effect, volume, pan, rate;
    bool operator==(const Heard& o) const {
        return effect == o.effect && volume == o.volume && pan == o.pan && rate == o.rate;
    }
};
std::vector<Heard> gHeard;
char gSamples[kEffectCount];

class PlaySoundsTest : public PlayFixture {
protected:
    void SetUp() override {
        PlayFixture::SetUp();
        saved_ = gSoundLib;
        for (int i = 0; i < kEffectCount; i++) bank_[i] = SoundBank[i];
        for (int i = 0; i < kEffectCount; i++) SoundBank[i] = reinterpret_cast<SND_SAMPLE*>(gSamples + i);
        gSoundLib.playSound = [](int, SND_SAMPLE* s) -> SND_CHANNEL_HANDLE {
            gHeard.push_back({static_cast<int>(reinterpret_cast<char*>(s) - gSamples), -1, -1, -1});
            return 7;
        };
        gSoundLib.setFrequency = [](int, int hz) { return gHeard.back().rate = hz, 1; };
        gSoundLib.setVolume = [](int, int v) { return gHeard.back().volume = v, 1; };
        gSoundLib.setPan = [](int, int p) { return gHeard.back().pan = p, 1; };
        gSoundLib.stopSound = [](int) { return 1; };
        volume_ = Sound_Volume;
        Sound_Volume = 4;  // full scale: volumes are heard as play asks
        gHeard.clear();
    }
    void TearDown() override {
        gSoundLib = saved_;
        for (int i = 0; i < kEffectCount; i++) SoundBank[i] = bank_[i];
        Sound_Volume = volume_;
        PlayFixture::TearDown();
    }
    static std::vector<Heard> Of(int effect) {
        std::vector<Heard> out;
        for (const Heard& h : gHeard)
            if (h.effect == effect) out.push_back(h);
        return out;
    }

    SoundLibCalls saved_;
    SND_SAMPLE* bank_[kEffectCount];
    int volume_ = 4;
};

}  // namespace

TEST_F(PlaySoundsTest, AHoleInIsJudgedAgainstPar) {
    struct Case {
        int strokes, par, effect;
    };
    const Case cases[] = {
        {1, 3, 17},  // a hole in one
        {0, 3, 17},  // stars can take strokes back: still a hole in one
        {2, 3, 17},  // under par
        {3, 3, 17},  // par
        {4, 3, 19},  // over par
        {2, 2, 17},
    };
    for (const Case& c : cases) {
        ResetPlayGlobals();
        gHeard.clear();
        Player_Strikes[1] = c.strokes;
        HolePar = c.par;
        PlayState = kPlayHoleIn;
        Step();
        ASSERT_EQ(gHeard.size(), 1u) << c.strokes;
        EXPECT_EQ(gHeard[0], (Heard{c.effect, 255, 128, 25000})) << c.strokes << " on par " << c.par;
    }
}

TEST_F(PlaySoundsTest, AShotStrikesByItsPower) {
    struct Case {
        float power;
        Heard strike1, strike2;
    };
    const Case cases[] = {
        {40, {10, 90, 128, 11200}, {11, 40, 128, 10000}},
        {100, {10, 210, 128, 13000}, {11, 250, 128, 10000}},
        {1, {10, 12, 128, 10030}, {11, 0, 128, 10000}},
    };
    for (const Case& c : cases) {
        ResetPlayGlobals();
        gHeard.clear();
        strokeforce = c.power;
        MouseClicked = 1;
        Step();
        EXPECT_EQ(Of(10), std::vector<Heard>{c.strike1}) << c.power;
        EXPECT_EQ(Of(11), std::vector<Heard>{c.strike2}) << c.power;
    }
}

TEST_F(PlaySoundsTest, TheLastStrokeOfAnAllowanceEndsThePlayersHole) {
    GameType = 3;
    Player_Strikes_Left[1] = 0;
    PlayState = kPlayEndOfTurn;
    Step();
    EXPECT_EQ(Player_Done[1], 1);
    EXPECT_EQ(Of(19), (std::vector<Heard>{Heard{19, 250, 128, 20000}}));
    gHeard.clear();
    PlayState = kPlayEndOfTurn;  // a player already done is not told again
    Pause = 0;
    Step();
    EXPECT_TRUE(Of(19).empty());
}
