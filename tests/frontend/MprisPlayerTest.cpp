// Music-player control against a real MPRIS player: a small one written
// here, on a private session bus of the test's own.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frontend/MusicPlayer.h"
#include "platform/Command.h"
#include "platform/MprisPlayer.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

// Drives the music-player commands end to end over real D-Bus. A forked dbus-daemon listens on a
// socket in a temporary folder, fake players connect to it and answer from their own threads, and
// DBUS_SESSION_BUS_ADDRESS points the code under test at that bus. Commands run in the background,
// so a test calls WaitMusicPlayerIdle before it looks at recorded calls, and PublishItunesInfo
// after that before it looks at the track texts. Player state and the call log are shared with the
// serving thread under one mutex.
const char* const kIntrospection = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="Rate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

// The player: its state is set by the test, every call and volume it is
// sent is recorded. It serves the bus from a thread and context of its own.
class TestPlayer {
public:
    // The serving thread reads these fields under mutex_. Plain assignment is fine only before
    // Start; afterwards changes go through Set.
    std::string status = "Playing";
    std::string title = "Caf\xc3\xa9 Song", artist = "The Artist", album = "Album";
    double volume = 0.5;

    // Blocks until the serving thread has connected, registered and asked for its name, then
    // returns whether that worked. Call it once per object: assigning to thread_ while it is still
    // joinable would terminate the program.
    bool Start(const std::string& address, const std::string& name) {
        name_ = "org.mpris.MediaPlayer2." + name;
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        std::promise<bool> ready;
        std::future<bool> served = ready.get_future();
        thread_ = std::thread([this, address, &ready] {
            // GDBus delivers an object's calls in the context that was thread-default when the
            // object was registered, so this has to come before Serve. Otherwise the calls would
            // go to the global default context, which nothing here runs.
            g_main_context_push_thread_default(context_);
            const bool ok = Serve(address);
            ready.set_value(ok);
            if (ok) g_main_loop_run(loop_);
            // Reached after the loop has quit, or straight away when Serve failed after
            // connecting. Closing the connection also makes the bus drop the player's name.
            if (connection_) g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_main_context_pop_thread_default(context_);
        });
        return served.get();  // once the name is owned
    }

    // The thread uses the loop, context and connection until it ends, so it is joined before they
    // are released. The null checks cover a player that was never started or whose Serve stopped
    // partway.
    ~TestPlayer() {
        if (thread_.joinable()) {
            g_main_loop_quit(loop_);
            thread_.join();
        }
        if (connection_) g_object_unref(connection_);
        if (info_) g_dbus_node_info_unref(info_);
        if (loop_) g_main_loop_unref(loop_);
        if (context_) g_main_context_unref(context_);
    }

    // Empties the log as it returns it, so the next expectation sees only the calls made since
    // this one.
    std::vector<std::string> TakeCalls() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> out;
        out.swap(calls_);
        return out;
    }
    // The change runs with mutex_ held, and that mutex is not recursive: the function passed in
    // must touch the fields directly and not call Set or TakeCalls.
    void Set(const std::function<void(TestPlayer&)>& change) {
        std::lock_guard<std::mutex> lock(mutex_);
        change(*this);
    }

private:
    bool Serve(const std::string& address) {
        GError* error = nullptr;
        // Opens a connection of this player's own rather than GLib's shared session one. Two
        // players in one process would share the latter, and the second could not register the
        // same interfaces at the same object path.
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!connection_) return Fail(error);
        info_ = g_dbus_node_info_new_for_xml(kIntrospection, &error);
        if (!info_) return Fail(error);
        // One table serves both interfaces. The callbacks ignore the interface argument and tell
        // members apart by name alone.
        static const GDBusInterfaceVTable vtable = {&TestPlayer::OnCall, &TestPlayer::OnGet, &TestPlayer::OnSet, {}};
        for (GDBusInterfaceInfo** i = info_->interfaces; *i; i++)
            if (!g_dbus_connection_register_object(connection_, "/org/mpris/MediaPlayer2", *i, &vtable, this, nullptr,
                                                   &error))
                return Fail(error);
        // The name is requested last, so a client that finds it on the bus also finds the objects
        // behind it.
        GVariant* reply =
            g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name_.c_str(), 4u),
                                        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (!reply) return Fail(error);
        g_variant_unref(reply);
        return true;
    }

    // Takes ownership of the error, reports it as a test failure and returns false, so that
    // callers can write "return Fail(error)".
    static bool Fail(GError* error) {
        ADD_FAILURE() << (error ? error->message : "bus error");
        g_clear_error(&error);
        return false;
    }

    // Records the call before replying, so a caller that has its reply can count on the log
    // holding the call. Nothing else changes: PlayPause leaves status as it was. The null return
    // value is an empty reply, which fits because no method in the XML has output arguments.
    static void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                       GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<TestPlayer*>(data);
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->calls_.push_back(method);
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static GVariant* OnGet(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                           gpointer data) {
        auto* self = static_cast<TestPlayer*>(data);
        std::lock_guard<std::mutex> lock(self->mutex_);
        const std::string p = name;
        if (p == "PlaybackStatus") return g_variant_new_string(self->status.c_str());
        if (p == "Volume") return g_variant_new_double(self->volume);
        if (p == "Position") return g_variant_new_int64(0);
        if (p == "Rate") return g_variant_new_double(1.0);
        if (p == "Identity") return g_variant_new_string("zibro test player");
        if (p == "SupportedUriSchemes" || p == "SupportedMimeTypes") return g_variant_new_strv(nullptr, 0);
        if (p == "Metadata") {
            GVariantBuilder b;
            g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
            g_variant_builder_add(&b, "{sv}", "mpris:trackid",
                                  g_variant_new_object_path("/org/mpris/MediaPlayer2/Track/1"));
            g_variant_builder_add(&b, "{sv}", "xesam:title", g_variant_new_string(self->title.c_str()));
            // MPRIS defines the artist as a list of strings, so even a single name goes out as an
            // array.
            const gchar* artists[] = {self->artist.c_str(), nullptr};
            g_variant_builder_add(&b, "{sv}", "xesam:artist", g_variant_new_strv(artists, 1));
            g_variant_builder_add(&b, "{sv}", "xesam:album", g_variant_new_string(self->album.c_str()));
            // The space is percent-escaped, so the test's "radio one.ogg" shows that the name is
            // taken from the URL's last part and decoded.
            g_variant_builder_add(&b, "{sv}", "xesam:url", g_variant_new_string("file:///music/Radio%20One.ogg"));
            return g_variant_builder_end(&b);
        }
        // The remaining properties are all booleans: CanGoNext and CanControl give true, while
        // HasTrackList, CanQuit and CanRaise give false.
        return g_variant_new_boolean(p != "HasTrackList" && p != "CanQuit" && p != "CanRaise");
    }

    static gboolean OnSet(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                          GVariant* value, GError**, gpointer data) {
        auto* self = static_cast<TestPlayer*>(data);
        std::lock_guard<std::mutex> lock(self->mutex_);
        if (std::strcmp(name, "Volume") != 0) return FALSE;
        // The new volume is kept, so a later read returns what was last set.
        self->volume = g_variant_get_double(value);
        char text[64];
        // Two decimals hide floating-point noise: a step from 0.40 that lands a hair off one half
        // is still logged as "Volume=0.50".
        std::snprintf(text, sizeof text, "Volume=%.2f", self->volume);
        self->calls_.push_back(text);
        return TRUE;
    }

    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* info_ = nullptr;
    std::string name_;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

// A session bus of the test's own, gone with the object.
class PrivateSessionBus {
public:
    explicit PrivateSessionBus(const TempDir& dir) : address_("unix:path=" + (dir / "bus")) {
        const std::string socket = dir / "bus";
        pid_ = fork();
        if (pid_ == 0) {
            // Has the kernel kill the daemon if the test dies without running the destructor.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            execlp("dbus-daemon", "dbus-daemon", "--session", ("--address=" + address_).c_str(), "--nofork",
                   "--nopidfile", static_cast<char*>(nullptr));
            // Reached only when exec fails. _exit skips the exit handlers and stdio buffers copied
            // from the test process.
            _exit(127);
        }
        struct stat st;
        // The socket file appearing is the sign that the daemon is up. The wait is at most 200
        // times 10 ms, about 2 s, after which ready_ stays false.
        for (int i = 0; i < 200 && stat(socket.c_str(), &st) != 0; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ready_ = stat(socket.c_str(), &st) == 0;
    }
    ~PrivateSessionBus() {
        // After a failed fork pid_ is -1, and kill with -1 would signal every process this user
        // may signal. The waitpid reaps the child and holds the destructor until the daemon is
        // gone.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ready() const { return ready_; }
    const std::string& address() const { return address_; }

private:
    std::string address_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

}  // namespace

TEST(MprisPlayer, CommandsAndTrackTextsReachThePlayingPlayer) {
    if (!FindProgram("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    // Declaration order matters, as destruction runs backwards: the players leave the bus first,
    // then the variable is restored, the daemon stops and the folder goes last.
    TempDir dir("zibro-mpris");
    PrivateSessionBus bus(dir);
    ASSERT_TRUE(bus.ready());
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address());
    // A paused browser tab comes first on the bus; the music plays elsewhere.
    TestPlayer idle, music;
    idle.status = "Paused";
    idle.title = "Idle Tab";
    ASSERT_TRUE(idle.Start(bus.address(), "browser"));
    ASSERT_TRUE(music.Start(bus.address(), "zibrotest"));

    // With no factory set, the commands use the desktop's MPRIS player instead of a fake.
    SetMusicPlayerFactory(nullptr);
    ResetItunesInfo();
    std::memset(ItunesTrackText, 0, sizeof ItunesTrackText);
    ItunesInfoChanged = 0;

    ItunesNextTrack();
    WaitMusicPlayerIdle();
    EXPECT_EQ(music.TakeCalls(), std::vector<std::string>{"Next"});
    // No poll was asked for: the next-track command itself reads the track afterwards, and this
    // call hands the result over.
    PublishItunesInfo();
    EXPECT_EQ(ItunesInfoChanged, 1);
    EXPECT_STREQ(ItunesTrackText[0], "album");
    EXPECT_STREQ(ItunesTrackText[1], "the artist");
    // The accented letter is two bytes but becomes one blank, which with the real space after it
    // makes two.
    EXPECT_STREQ(ItunesTrackText[2], "caf  song");

    ItunesPreviousTrack();
    WaitMusicPlayerIdle();
    EXPECT_EQ(music.TakeCalls(), std::vector<std::string>{"Previous"});

    music.Set([](TestPlayer& p) { p.volume = 0.95; });
    ItunesVolumeUp();
    // Waiting here keeps the next Set from changing the volume before the queued step has read it.
    WaitMusicPlayerIdle();
    music.Set([](TestPlayer& p) { p.volume = 0.05; });
    ItunesVolumeDown();
    WaitMusicPlayerIdle();
    music.Set([](TestPlayer& p) { p.volume = 0.40; });
    ItunesVolumeUp();
    WaitMusicPlayerIdle();
    // 95 plus 10 is held at 100, 5 minus 10 at 0, and 40 plus 10 gives 50; percentages reach the
    // player as fractions.
    EXPECT_EQ(music.TakeCalls(), (std::vector<std::string>{"Volume=1.00", "Volume=0.00", "Volume=0.50"}));

    // A title missing from the track shows the stream's name instead.
    music.Set([](TestPlayer& p) { p.title.clear(); });
    ItunesPollInfo();
    WaitMusicPlayerIdle();
    PublishItunesInfo();
    // The player still sends its album, but that line is blanked when the stream's name stands in
    // for the title.
    EXPECT_STREQ(ItunesTrackText[0], "");
    EXPECT_STREQ(ItunesTrackText[2], "radio one.ogg");

    // All paused: polls read, change nothing and tell no one to play.
    ItunesInfoChanged = 0;
    music.Set([](TestPlayer& p) {
        p.status = "Paused";
        p.title = "Something Else";
    });
    ItunesPollInfo();
    ItunesPollInfo();
    WaitMusicPlayerIdle();
    PublishItunesInfo();
    // Property reads are not logged, so an empty log means that no method was called and no volume
    // was set.
    EXPECT_TRUE(music.TakeCalls().empty());
    EXPECT_TRUE(idle.TakeCalls().empty());
    EXPECT_EQ(ItunesInfoChanged, 0);
    EXPECT_STREQ(ItunesTrackText[2], "radio one.ogg");

    // With nothing playing, play/pause goes to the first player found.
    ItunesPlayPause();
    WaitMusicPlayerIdle();
    EXPECT_EQ(idle.TakeCalls(), std::vector<std::string>{"PlayPause"});
    EXPECT_TRUE(music.TakeCalls().empty());
}

TEST(MprisPlayer, BusWithoutAPlayerCostsNoWait) {
    if (!FindProgram("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    TempDir dir("zibro-mpris");
    PrivateSessionBus bus(dir);
    ASSERT_TRUE(bus.ready());
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address());
    // Taken before OpenMprisPlayer, so that its own search of the bus counts against the limit
    // too.
    const auto start = std::chrono::steady_clock::now();
    std::string why;
    EXPECT_EQ(OpenMprisPlayer(&why), nullptr);
    // The bus itself answers here, so the reason differs from the one given when there is no
    // session bus at all.
    EXPECT_EQ(why, "no player on the session bus");
    SetMusicPlayerFactory(nullptr);
    ItunesNextTrack();
    ItunesVolumeUp();
    ItunesPollInfo();
    WaitMusicPlayerIdle();
    // Asking a player that is not there would cost a call's 2 s timeout each
    // (four of them here); the bound sits below one such wait, far above the
    // work itself, so that a busy machine does not fail it.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.5);
}
