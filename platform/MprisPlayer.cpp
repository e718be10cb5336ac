#include "platform/MprisPlayer.h"

#include <gio/gio.h>
#include <playerctl/playerctl.h>
#include <sys/stat.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZIBRO_LEAK_CHECKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZIBRO_LEAK_CHECKS 1
#endif
#ifdef ZIBRO_LEAK_CHECKS
#include <sanitizer/lsan_interface.h>
#endif

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

const char* const kMissing = "missing value";

std::string TakeText(gchar* text) {
    std::string s = text && *text ? text : kMissing;
    g_free(text);
    return s;
}

class PlayerctlBackend final : public MusicPlayerBackend {
public:
    PlayerctlBackend() {
        // The proxies' signal handlers attach to this thread's own context,
        // which is drained and dropped with the object: nothing piles up in
        // the global default context that no one runs.
        context_ = g_main_context_new();
        g_main_context_push_thread_default(context_);
    }
    ~PlayerctlBackend() override {
        if (player_) g_object_unref(player_);
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }

    bool Open(std::string* why) {
        GError* error = nullptr;
        // The bus connection is shared by the whole process; by default GIO
        // ends the process when the bus goes away, which must not end the game.
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!bus) return Failed(why, error);
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        g_object_unref(bus);
        {
#ifdef ZIBRO_LEAK_CHECKS
            // libplayerctl's class set-up drops a copy of a type string once
            // per process; it is not ours to free.
            __lsan::ScopedDisabler libraryLeak;
#endif
            player_ = playerctl_player_new_for_source(nullptr, PLAYERCTL_SOURCE_DBUS_SESSION, &error);
        }
        if (!player_) return Failed(why, error);
        return true;
    }

    bool Next() override { return Run(playerctl_player_next); }
    bool Previous() override { return Run(playerctl_player_previous); }
    bool PlayPause() override { return Run(playerctl_player_play_pause); }

    bool Volume(int* percent) override {
        gdouble volume = 0;
        g_object_get(player_, "volume", &volume, nullptr);
        if (!std::isfinite(volume)) return false;
        *percent = static_cast<int>(std::lround(std::fmin(std::fmax(volume, 0.0), 10.0) * 100));
        return true;
    }

    bool SetVolume(int percent) override {
        GError* error = nullptr;
        playerctl_player_set_volume(player_, percent / 100.0, &error);
        return Done(error);
    }

    bool ReadInfo(MusicPlayerInfo* info) override {
        PlayerctlPlaybackStatus status = PLAYERCTL_PLAYBACK_STATUS_STOPPED;
        g_object_get(player_, "playback-status", &status, nullptr);
        info->state = status == PLAYERCTL_PLAYBACK_STATUS_PLAYING  ? "playing"
                      : status == PLAYERCTL_PLAYBACK_STATUS_PAUSED ? "paused"
                                                                   : "stopped";
        GError* error = nullptr;
        info->artist = TakeText(playerctl_player_get_artist(player_, &error));
        g_clear_error(&error);
        info->title = TakeText(playerctl_player_get_title(player_, &error));
        g_clear_error(&error);
        info->album = TakeText(playerctl_player_get_album(player_, &error));
        g_clear_error(&error);
        std::string url = TakeText(playerctl_player_print_metadata_prop(player_, "xesam:url", &error));
        g_clear_error(&error);
        if (url != kMissing) {
            while (!url.empty() && url.back() == '/') url.pop_back();
            const size_t slash = url.rfind('/');
            if (slash != std::string::npos) url = url.substr(slash + 1);
            if (gchar* plain = g_uri_unescape_string(url.c_str(), nullptr)) {
                url = plain;
                g_free(plain);
            }
            if (url.empty()) url = kMissing;
        }
        info->stream = url;
        return true;
    }

private:
    static bool Failed(std::string* why, GError* error) {
        if (why) *why = error && error->message ? error->message : "unknown error";
        g_clear_error(&error);
        return false;
    }

    bool Done(GError* error) {
        const bool ok = error == nullptr;
        g_clear_error(&error);
        while (g_main_context_iteration(context_, FALSE)) {
        }
        return ok;
    }

    bool Run(void (*command)(PlayerctlPlayer*, GError**)) {
        GError* error = nullptr;
        command(player_, &error);
        return Done(error);
    }

    GMainContext* context_ = nullptr;
    PlayerctlPlayer* player_ = nullptr;
};

}  // namespace

bool SessionBusAvailable() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    // Without an address GIO would try the runtime folder's socket and then
    // launch a bus of its own: only the first is wanted.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    struct stat st;
    const std::string socket = std::string(runtime) + "/bus";
    return stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

std::unique_ptr<MusicPlayerBackend> OpenMprisPlayer(std::string* why) {
    if (!SessionBusAvailable()) {
        if (why) *why = "no session bus";
        return nullptr;
    }
    auto player = std::make_unique<PlayerctlBackend>();
    if (!player->Open(why)) return nullptr;
    return player;
}
