// The game's sound layer against a fake of the sound library: what it asks
// the library for, in which order, with which volumes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/Camera.h"
#include "game/Prefs.h"
#include "game/Sound.h"

namespace {

// Stands in for the library's state: every fake call except the version and error queries writes a
// line to log, and tests compare those lines as plain text. Each test gets a fresh one through the
// fixture, so handles and ids restart.
struct FakeLib {
    std::vector<std::string> log;
    // Rises only on a play that succeeds, so nextHandle - 1 is the channel of the latest
    // successful play.
    int nextHandle = 1000;
    float version = 3.75f;
    int initResult = 1;
    int error = 0;
    bool openFails = false;
    bool failPlays = false;
    // Counts successful opens and picks the next record, so the id of a stream tells which open
    // produced it, starting at 0.
    int streams = 0;
    // Fake records: the addresses only have to differ.
    char samples[64];
    char streamRecords[64];
};
// The fake calls are lambdas without captures, so that they can be plain function pointers; this
// global is their only way to the current test's state. SetUp must set it before any sound call.
FakeLib* gFake;

// Builds the text form of one call, as in play(-1,7). Arguments left out print as 0, so a
// one-argument call such as stop logs as stop(1200,0), and expectations built with the same helper
// match it.
std::string Str(const char* what, long a = 0, long b = 0) {
    return std::string(what) + "(" + std::to_string(a) + "," + std::to_string(b) + ")";
}
// Turns a fake pointer back into its offset, which equals the effect's index in the bank; null
// gives -1. The pointers are never dereferenced.
long SampleId(SND_SAMPLE* s) { return s ? reinterpret_cast<char*>(s) - gFake->samples : -1; }
long StreamId(SND_STREAM* s) { return s ? reinterpret_cast<char*>(s) - gFake->streamRecords : -1; }

// The entries are matched by position, so their order has to follow the members of SoundLibCalls.
// Swapping neighbours with the same signature, such as freq, vol and pan, would still compile and
// only show up as wrong log lines.
const SoundLibCalls kFakeCalls = {
    [] { return gFake->version; },
    [](int rate, int channels, unsigned int flags) {
        // The flags go after the closing bracket, so a start with 44100, 64 and no flags reads
        // init(44100,64)0.
        gFake->log.push_back(Str("init", rate, channels) + std::to_string(flags));
        return gFake->initResult;
    },
    [] { return gFake->error; },
    [] { gFake->log.push_back("close"); },
    [](int ms) {
        gFake->log.push_back(Str("buffer", ms));
        return 1;
    },
    [](int index, const char* name, unsigned int mode, int offset, int length) -> SND_SAMPLE* {
        // Lives for the whole process, not for one test. The modulo brings it back to 0 after each
        // full bank, so ids stay equal to effect indices only while every pass loads all
        // kEffectCount effects in order.
        static int loads = 0;
        gFake->log.push_back(Str("load", index, mode) + name + std::to_string(offset + length));
        // The third effect's file is missing.
        const int id = loads++ % kEffectCount;
        return id == 2 ? nullptr : reinterpret_cast<SND_SAMPLE*>(gFake->samples + id);
    },
    [](SND_SAMPLE* s, unsigned int mode) {
        gFake->log.push_back(Str("setmode", SampleId(s), mode));
        return 1;
    },
    [](SND_SAMPLE* s) { gFake->log.push_back(Str("free", SampleId(s))); },
    [](int channel, SND_SAMPLE* s) {
        gFake->log.push_back(Str("play", channel, SampleId(s)));
        // A null sample or a forced failure returns -1 and uses up no handle.
        return s && !gFake->failPlays ? gFake->nextHandle++ : -1;
    },
    [](int channel, int hz) {
        gFake->log.push_back(Str("freq", channel, hz));
        return 1;
    },
    [](int channel, int volume) {
        gFake->log.push_back(Str("vol", channel, volume));
        return 1;
    },
    [](int channel, int pan) {
        gFake->log.push_back(Str("pan", channel, pan));
        return 1;
    },
    [](int channel) {
        gFake->log.push_back(Str("stop", channel));
        return 1;
    },
    [](const char* name, unsigned int mode, int offset, int length) -> SND_STREAM* {
        gFake->log.push_back(Str("open", mode, offset + length) + name);
        if (gFake->openFails) return nullptr;
        // A failed open returns before this line, so it does not advance the stream id.
        return reinterpret_cast<SND_STREAM*>(gFake->streamRecords + gFake->streams++);
    },
    [](SND_STREAM* s, unsigned int mode) {
        gFake->log.push_back(Str("smode", StreamId(s), mode));
        return 1;
    },
    [](int channel, SND_STREAM* s) {
        gFake->log.push_back(Str("splay", channel, StreamId(s)));
        // One fixed channel for all music, well below the effect handles that start at 1000, so a
        // vol line for 77 can only be the music's.
        return 77;
    },
    [](SND_STREAM* s) {
        gFake->log.push_back(Str("sclose", StreamId(s)));
        return 1;
    },
};

// Swaps the global call table for the fake and puts the sound globals into a known state. The bank
// is filled by hand instead of through InitSoundLib, so each test starts with an empty log.
class GameSound : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = gSoundLib;
        gSoundLib = kFakeCalls;
        gFake = &fake_;
        Sound_Volume = 4;
        Music_Volume = 4;
        UseItunesMusic = 0;
        for (int k = 0; k < 3; k++) ViewEye[k] = 0;
        for (int id = 0; id < kEffectCount; id++) SoundBank[id] = reinterpret_cast<SND_SAMPLE*>(fake_.samples + id);
        // -1 marks a slot without a channel; Stop_all_sounds must pass over it.
        for (auto& h : SoundChannelRing) h = -1;
        SoundChannelCursor = 0;
        MusicStream = nullptr;
    }
    // The bank and MusicStream point into fake_, which dies with the test. InitSoundLib frees
    // whatever it finds there, so leftovers would reach the real library in the test at the end.
    void TearDown() override {
        for (auto& s : SoundBank) s = nullptr;
        MusicStream = nullptr;
        gSoundLib = saved_;
    }
    // The volume the last play set.
    int LastVolume() const {
        // Searches from the newest entry back. For vol(1005,55) the text after the comma is 55),
        // and stoi stops at the bracket, giving 55. Without a volume call the result is -1, which
        // differs from a silent play's 0.
        for (auto it = fake_.log.rbegin(); it != fake_.log.rend(); ++it)
            if (it->rfind("vol(", 0) == 0) return std::stoi(it->substr(it->find(',') + 1));
        return -1;
    }
    FakeLib fake_;
    SoundLibCalls saved_;
};

// The expected value is volume x step / 4, truncated and then held to 0..255: 201 at step 3 is
// 150.75, so 150, and 1000 at step 4 becomes 255.
TEST_F(GameSound, PlaySoundScalesTheVolumeByTheEffectStep) {
    struct Case {
        int step, volume, expected;
    } cases[] = {{0, 200, 0},   {1, 200, 50},  {2, 200, 100},  {3, 201, 150},
                 {4, 200, 200}, {4, 255, 255}, {4, 1000, 255}, {4, -30, 0}};
    for (const Case& c : cases) {
        Sound_Volume = c.step;
        fake_.log.clear();
        Play_sound(7, c.volume, 30, 22050);
        ASSERT_EQ(fake_.log.size(), 4u);
        const int handle = fake_.nextHandle - 1;
        EXPECT_EQ(fake_.log[0], Str("play", -1, 7));
        EXPECT_EQ(fake_.log[1], Str("freq", handle, 22050));
        EXPECT_EQ(fake_.log[2], Str("vol", handle, c.expected)) << c.step << " " << c.volume;
        EXPECT_EQ(fake_.log[3], Str("pan", handle, 30));
    }
}

// The plays get handles 1000 to 1200. The first 200 fill the ring, the cursor wraps to 0, and
// handle 1200 overwrites 1000 there.
TEST_F(GameSound, TheRingKeepsTheLast200HandlesAndStopAllReachesThem) {
    for (int i = 0; i < 201; i++) Play_sound(1, 100, 128, 44100);
    EXPECT_EQ(SoundChannelCursor, 1);
    EXPECT_EQ(SoundChannelRing[0], 1200) << "the 201st play reuses slot 0";
    EXPECT_EQ(SoundChannelRing[1], 1001);
    fake_.log.clear();
    Stop_all_sounds();
    ASSERT_EQ(fake_.log.size(), 200u);
    for (const std::string& call : fake_.log) EXPECT_NE(call, Str("stop", 1000)) << "the first channel is out of reach";
    EXPECT_EQ(fake_.log[0], Str("stop", 1200));
}

TEST_F(GameSound, AFailedPlayLeavesTheChannelAlone) {
    SoundBank[5] = nullptr;  // a missing file
    Play_sound(5, 100, 128, 44100);
    Play_sound(kEffectCount + 3, 100, 128, 44100);  // not an effect
    Play_sound(-1, 100, 128, 44100);
    fake_.failPlays = true;
    Play_sound(6, 100, 128, 44100);
    // Nothing may follow a failed play: setting a frequency, volume or pan would pass -1 as the
    // channel.
    for (const std::string& call : fake_.log) EXPECT_EQ(call.rfind("play(", 0), 0u) << call;
    // Each of the four attempts moves the cursor, even though none yields a channel.
    EXPECT_EQ(SoundChannelCursor, 4);
    EXPECT_EQ(SoundChannelRing[0], -1);
    fake_.log.clear();
    Stop_all_sounds();
    EXPECT_TRUE(fake_.log.empty()) << "-1 would name any channel";
}

// Loudness is 275 divided by a tenth of the distance in x and z, then scaled by the effect step.
// An offset of 30 and 40 is 50 long, so 275 / 5 = 55.
TEST_F(GameSound, PlaySoundAtFallsOffWithGroundDistance) {
    ViewEye[0] = 10;
    ViewEye[1] = 500;  // height does not count
    ViewEye[2] = -5;
    Play_sound_at(3, 30000, 10, -5);
    EXPECT_TRUE(fake_.log.empty()) << "nothing plays at the listener";
    EXPECT_EQ(SoundChannelCursor, 1) << "but the cursor moves on";

    struct Case {
        int step;
        float x, z;
        int expected;
    } cases[] = {
        {4, 10 + 30, -5 + 40, 55},   // 275 / 5
        {2, 10 + 300, -5 + 400, 2},  // 275 / 50 / 2 = 2.75
        {4, 10 + 0.001f, -5, 255},   // very close: clamped, never beyond 255
        {0, 10 + 30, -5 + 40, 0},
    };
    for (const Case& c : cases) {
        Sound_Volume = c.step;
        fake_.log.clear();
        Play_sound_at(3, 30000, c.x, c.z);
        ASSERT_EQ(fake_.log.size(), 4u);
        EXPECT_EQ(LastVolume(), c.expected) << c.x << " " << c.z;
        EXPECT_EQ(fake_.log[1], Str("freq", fake_.nextHandle - 1, 30000));
        EXPECT_EQ(fake_.log[3], Str("pan", fake_.nextHandle - 1, 128));
    }
    fake_.log.clear();
    Play_sound_at(3, 30000, NAN, 0);
    // The sound is still started and its volume set; with no volume call this would be -1.
    EXPECT_EQ(LastVolume(), 0) << "a point that is not a number is silent";
}

TEST_F(GameSound, MusicReplacesTheCurrentStreamAndLoops) {
    Music_Volume = 3;
    Play_music("menu", 150);
    ASSERT_EQ(fake_.log.size(), 4u);
    EXPECT_EQ(fake_.log[0], Str("open", 304, 0) + "./data/music/menu.ogg");
    EXPECT_EQ(fake_.log[1], Str("smode", 0, 2));
    EXPECT_EQ(fake_.log[2], Str("splay", -1, 0));
    EXPECT_EQ(fake_.log[3], Str("vol", 77, 112)) << "150 x 3/4, truncated";
    EXPECT_EQ(StreamId(MusicStream), 0);

    fake_.log.clear();
    Play_music("theme2", 100);
    EXPECT_EQ(fake_.log[0], Str("sclose", 0)) << "the old music is closed first";
    EXPECT_EQ(fake_.log[1], Str("open", 304, 0) + "./data/music/theme2.ogg");
    EXPECT_EQ(StreamId(MusicStream), 1);

    // Music off, or from the music player: the current stream plays on.
    for (int itunes : {0, 1}) {
        // Each round has just one reason to stay quiet: first volume 0 with the game's own music,
        // then full volume with the player's.
        Music_Volume = itunes ? 4 : 0;
        UseItunesMusic = itunes;
        fake_.log.clear();
        Play_music("winner", 200);
        EXPECT_TRUE(fake_.log.empty());
        EXPECT_EQ(StreamId(MusicStream), 1);
    }

    UseItunesMusic = 0;
    Music_Volume = 4;
    fake_.openFails = true;
    fake_.log.clear();
    Play_music("gameover", 150);
    // The two calls are the close of stream 1 and the failed open.
    EXPECT_EQ(fake_.log.size(), 2u) << "a missing file: no play, no volume";
    EXPECT_EQ(MusicStream, nullptr);
    fake_.log.clear();
    Play_music("gameover", 150);
    EXPECT_EQ(fake_.log[0].rfind("open(", 0), 0u) << "nothing left to close";
}

TEST_F(GameSound, InitLoadsTheBankAndARestartForgetsThePreviousPass) {
    // The fixture filled the bank; emptied, it gives the first start nothing to free, so init is
    // the first log line.
    for (auto& s : SoundBank) s = nullptr;
    InitSoundLib();
    ASSERT_GE(fake_.log.size(), 2u + kEffectCount);
    EXPECT_EQ(fake_.log[0], Str("init", 44100, 64) + "0");
    EXPECT_EQ(fake_.log[1], Str("buffer", 1000));
    EXPECT_EQ(fake_.log[2], Str("load", -2, 304) + "./data/sounds/collid.wav0");
    // Loads run without other calls between them, so effect k sits at log index 2 + k.
    EXPECT_EQ(fake_.log[2 + 35], Str("load", -2, 304) + "./data/sounds/captain1.ogg0");
    EXPECT_EQ(fake_.log[2 + 42], Str("load", -2, 304) + "./data/sounds/ghost.wav0");
    EXPECT_EQ(fake_.log.back(), Str("setmode", 32, 2)) << "plane2 loops";
    EXPECT_EQ(SoundBank[2], nullptr) << "a missing file leaves its entry empty";
    EXPECT_EQ(SampleId(SoundBank[41]), 41);

    Play_music("menu", 150);
    // Puts a handle into slot 0, so the -1 found there after the restart proves the ring was
    // reset.
    Play_sound(0, 100, 128, 44100);
    fake_.log.clear();
    InitSoundLib();
    // The stream and the samples of the previous pass are let go before the
    // library restarts (which would free them under the game).
    ASSERT_GT(fake_.log.size(), 3u);
    EXPECT_EQ(fake_.log[0], Str("sclose", 0));
    EXPECT_EQ(fake_.log[1], Str("free", 0));
    size_t init = 0;
    while (init < fake_.log.size() && fake_.log[init].rfind("init(", 0) != 0) init++;
    // One stream close plus one free for each loaded sample come first; the missing third effect
    // has nothing to free.
    EXPECT_EQ(init, 1u + kEffectCount - 1) << "42 samples freed, then the library started";
    EXPECT_EQ(MusicStream, nullptr);
    EXPECT_EQ(SoundChannelRing[0], -1);
}

TEST_F(GameSound, AFailedStartLeavesTheGameSilent) {
    ::testing::internal::CaptureStdout();
    fake_.initResult = 0;
    fake_.error = 3;
    InitSoundLib();
    fake_.error = 99;
    InitSoundLib();
    fake_.version = 3.7f;
    // Drops the lines of the two earlier starts, so that an empty log shows the version check
    // comes before init.
    fake_.log.clear();
    InitSoundLib();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Error!\nError initializing output device.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Error!\nUnknown error\n"), std::string::npos);
    EXPECT_NE(out.find("Error : You are using the wrong DLL version!  You should be using SoundLib 3.72\n"),
              std::string::npos);
    EXPECT_TRUE(fake_.log.empty()) << "an old library is not started";
    for (SND_SAMPLE* s : SoundBank) EXPECT_EQ(s, nullptr);
}

// The real library on the generated data, on SDL's silent driver: every
// effect loads, the menu music streams and plays.
TEST(GameSoundLibrary, TheBankAndTheMenuMusicLoadFromTheGameData) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    // The sound paths are relative, starting with ./data, so they resolve only from the build
    // folder.
    ASSERT_EQ(chdir(ZIBRO_BUILD_DIR), 0);
    Sound_Volume = Music_Volume = 4;
    UseItunesMusic = 0;
    InitSoundLib();
    for (int id = 0; id < kEffectCount; id++) EXPECT_NE(SoundBank[id], nullptr) << id;
    Play_music("menu", 150);
    ASSERT_NE(MusicStream, nullptr);
    EXPECT_EQ(SND_Stream_GetOpenState(MusicStream), 0);
    EXPECT_GT(SND_Stream_GetLengthMs(MusicStream), 1000);
    EXPECT_EQ(SND_GetChannelsPlaying(), 1) << "the music";
    Play_sound(35, 200, 128, 22050);  // an Ogg effect
    EXPECT_EQ(SND_GetChannelsPlaying(), 2);
    Stop_all_sounds();
    // Effects are stopped through the ring, which does not hold the music's channel.
    EXPECT_EQ(SND_GetChannelsPlaying(), 1) << "effects stop, the music plays on";
    // A second pass of the restart loop starts the library afresh.
    InitSoundLib();
    EXPECT_EQ(MusicStream, nullptr);
    EXPECT_NE(SoundBank[0], nullptr);
    Play_music("theme1", 100);
    EXPECT_NE(MusicStream, nullptr);
    // Stream and samples are released before the library closes, and the globals are nulled so
    // that a later InitSoundLib does not free them again.
    SND_Stream_Close(MusicStream);
    MusicStream = nullptr;
    for (SND_SAMPLE*& s : SoundBank) {
        if (s) SND_Sample_Free(s);
        s = nullptr;
    }
    SND_Close();
    ASSERT_EQ(chdir(cwd), 0);
}

}  // namespace
