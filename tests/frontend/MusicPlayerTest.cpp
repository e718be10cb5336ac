// Music-player control: the banner texts' cleaning and field rules, volume
// steps, and what the commands do to a fake player; then the same commands
// against no session bus at all.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "frontend/MusicPlayer.h"
#include "platform/MprisPlayer.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

TEST(TrackText, CleaningKeepsWhatTheFontsShow) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Hello World", "hello world"},
        {"missing value", ""},
        {"Missing Value", "missing value"},                     // only the player's exact marker is dropped
        {"Caf\xc3\xa9 D\xc3\xa9j\xc3\xa0 Vu", "caf  d j  vu"},  // one blank per accented character
        {"AC/DC - T.N.T. (Live), 1977?: ok", "ac dc - t.n.t.  live , 1977?: ok"},
        {"tab\there_under_score!", "tab here under score "},
        {"\xe2\x99\xabmusic\xf0\x9f\x8e\xb5", " music "},  // wider characters too
        {"\x80stray", " stray"},                           // a stray continuation byte
        {"", ""},
    };
    for (const auto& c : cases) {
        char text[512];
        std::snprintf(text, sizeof text, "%s", c.in);
        CleanTrackText(text);
        EXPECT_STREQ(text, c.out) << c.in;
    }
}

TEST(TrackText, LinesFromThePlayersFields) {
    char lines[3][512];
    ASSERT_TRUE(TrackLinesFromFields({"playing", "stream.ogg", "Artist", "Title", "Album"}, lines));
    EXPECT_STREQ(lines[0], "Album");
    EXPECT_STREQ(lines[1], "Artist");
    EXPECT_STREQ(lines[2], "Title");
    ASSERT_TRUE(TrackLinesFromFields({"PLAYING", "radio-one", "Host", "missing value", "Album"}, lines));
    EXPECT_STREQ(lines[0], "");
    EXPECT_STREQ(lines[1], "Host");
    EXPECT_STREQ(lines[2], "radio-one");
    // Anything but playing, or a short answer, leaves the lines as they were.
    std::strcpy(lines[0], "kept");
    EXPECT_FALSE(TrackLinesFromFields({"paused", "s", "a", "t", "b"}, lines));
    EXPECT_FALSE(TrackLinesFromFields({"stopped", "s", "a", "t", "b"}, lines));
    EXPECT_FALSE(TrackLinesFromFields({"playing", "s", "a", "t"}, lines));
    EXPECT_STREQ(lines[0], "kept");
    // A field longer than a line is cut, never written past it.
    ASSERT_TRUE(TrackLinesFromFields({"playing", "", "", std::string(2000, 'x'), ""}, lines));
    EXPECT_EQ(std::strlen(lines[2]), 511u);
}

TEST(MusicVolume, StepsStayWithinTheRange) {
    const int cases[][3] = {{50, 10, 60},  {85, 10, 95}, {95, 10, 100}, {100, 10, 100}, {150, 10, 100},
                            {50, -10, 40}, {15, -10, 5}, {5, -10, 0},   {0, -10, 0}};
    for (const auto& c : cases) EXPECT_EQ(SteppedVolume(c[0], c[1]), c[2]) << c[0] << " " << c[1];
}

// A player whose answers the test sets and whose calls it records.
struct FakeState {
    std::mutex mutex;
    std::vector<std::string> calls;
    MusicPlayerInfo info{"playing", "s.ogg", "Artist", "Title", "Album"};
    int volume = 50;
    bool present = true;
};

class FakePlayer : public MusicPlayerBackend {
public:
    explicit FakePlayer(FakeState& s) : s_(s) {}
    bool Next() override { return Record("next"); }
    bool Previous() override { return Record("previous"); }
    bool PlayPause() override { return Record("playpause"); }
    bool Volume(int* percent) override {
        std::lock_guard<std::mutex> lock(s_.mutex);
        *percent = s_.volume;
        return true;
    }
    bool SetVolume(int percent) override {
        std::lock_guard<std::mutex> lock(s_.mutex);
        s_.calls.push_back("volume " + std::to_string(percent));
        s_.volume = percent;
        return true;
    }
    bool ReadInfo(MusicPlayerInfo* info) override {
        std::lock_guard<std::mutex> lock(s_.mutex);
        s_.calls.push_back("read");
        *info = s_.info;
        return true;
    }

private:
    bool Record(const char* what) {
        std::lock_guard<std::mutex> lock(s_.mutex);
        s_.calls.push_back(what);
        return true;
    }
    FakeState& s_;
};

class MusicCommands : public ::testing::Test {
protected:
    void SetUp() override {
        SetMusicPlayerFactory([this]() -> std::unique_ptr<MusicPlayerBackend> {
            if (!state.present) return nullptr;
            return std::make_unique<FakePlayer>(state);
        });
        ResetItunesInfo();
        std::memset(ItunesTrackText, 0, sizeof ItunesTrackText);
        ItunesInfoChanged = 0;
    }
    void TearDown() override { SetMusicPlayerFactory(nullptr); }

    std::vector<std::string> Calls() {
        WaitMusicPlayerIdle();
        std::lock_guard<std::mutex> lock(state.mutex);
        std::vector<std::string> out;
        out.swap(state.calls);
        return out;
    }

    FakeState state;
};

TEST_F(MusicCommands, TrackCommandsReadTheTrackAfterwardsInOrder) {
    ItunesNextTrack();
    ItunesPreviousTrack();
    ItunesPlayPause();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"next", "read", "previous", "read", "playpause"}));
}

TEST_F(MusicCommands, VolumeStepsAreClampedBeforeThePlayerHearsThem) {
    state.volume = 95;
    ItunesVolumeUp();
    EXPECT_EQ(Calls(), std::vector<std::string>{"volume 100"});
    ItunesVolumeUp();
    EXPECT_EQ(Calls(), std::vector<std::string>{"volume 100"});
    state.volume = 5;
    ItunesVolumeDown();
    ItunesVolumeDown();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"volume 0", "volume 0"}));
}

TEST_F(MusicCommands, ReadingReachesTheBannerOnlyThroughTheMainThread) {
    ItunesPollInfo();
    WaitMusicPlayerIdle();
    // Nothing changes under the banner's feet until the frame hands it over.
    EXPECT_STREQ(ItunesTrackText[2], "");
    EXPECT_EQ(ItunesInfoChanged, 0);
    PublishItunesInfo();
    EXPECT_STREQ(ItunesTrackText[0], "album");
    EXPECT_STREQ(ItunesTrackText[1], "artist");
    EXPECT_STREQ(ItunesTrackText[2], "title");
    EXPECT_EQ(ItunesInfoChanged, 1);

    // The same track again is no change; a new one is.
    ItunesInfoChanged = 0;
    ItunesPollInfo();
    WaitMusicPlayerIdle();
    PublishItunesInfo();
    EXPECT_EQ(ItunesInfoChanged, 0);
    state.info.title = "Next Song";
    ItunesPollInfo();
    WaitMusicPlayerIdle();
    PublishItunesInfo();
    EXPECT_EQ(ItunesInfoChanged, 1);
    EXPECT_STREQ(ItunesTrackText[2], "next song");
}

TEST_F(MusicCommands, PausedPlayerChangesNothingAndIsNeverStarted) {
    ItunesPollInfo();
    Calls();
    PublishItunesInfo();
    ItunesInfoChanged = 0;
    state.info = {"paused", "x", "Other", "Other", "Other"};
    for (int i = 0; i < 3; i++) ItunesPollInfo();
    const std::vector<std::string> calls = Calls();
    PublishItunesInfo();
    EXPECT_EQ(calls, (std::vector<std::string>{"read", "read", "read"}));
    EXPECT_STREQ(ItunesTrackText[2], "title");
    EXPECT_EQ(ItunesInfoChanged, 0);
}

TEST_F(MusicCommands, NoPlayerDoesNothing) {
    state.present = false;
    ItunesNextTrack();
    ItunesVolumeUp();
    ItunesPollInfo();
    EXPECT_TRUE(Calls().empty());
    PublishItunesInfo();
    EXPECT_EQ(ItunesInfoChanged, 0);
}

// The desktop player with no session bus anywhere: the commands return at
// once, the worker gives up at once, and no bus is started to find one.
TEST(MusicPlayerDesktop, NoSessionBusCostsNoWait) {
    TempDir runtime;
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "");
    ScopedEnv folder("XDG_RUNTIME_DIR", runtime.path());
    ScopedEnv display("DISPLAY", ":77");  // an X server GIO might try to autolaunch a bus for
    EXPECT_FALSE(SessionBusAvailable());
    std::string why;
    EXPECT_EQ(OpenMprisPlayer(&why), nullptr);
    EXPECT_EQ(why, "no session bus");

    SetMusicPlayerFactory(nullptr);
    ResetItunesInfo();
    ItunesInfoChanged = 0;
    const auto start = std::chrono::steady_clock::now();
    ItunesNextTrack();
    ItunesVolumeDown();
    ItunesPollInfo();
    const auto queued = std::chrono::steady_clock::now();
    WaitMusicPlayerIdle();
    const auto done = std::chrono::steady_clock::now();
    // What this guards against is a wait on the bus: a call's 2 s timeout or
    // an autolaunched bus that never comes. The bounds sit below that wait,
    // far above the work itself, so that a busy machine does not fail them.
    EXPECT_LT(std::chrono::duration<double>(queued - start).count(), 1.0);
    EXPECT_LT(std::chrono::duration<double>(done - start).count(), 1.5);
    PublishItunesInfo();
    EXPECT_EQ(ItunesInfoChanged, 0);
}

}  // namespace
