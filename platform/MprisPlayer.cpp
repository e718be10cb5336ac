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

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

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
        while (g_main_context_iteration(context_, FALSE)) {}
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
        const std::vector<std::string> names = PlayerNames(bus);
        g_object_unref(bus);
        if (names.empty()) {
            if (why) *why = "no player on the session bus";
            return false;
        }
        // A desktop often has several players (a browser tab among them): the
        // one that is playing is the music, else the first one found.
        for (const std::string& name : names) {
            PlayerctlPlayer* player = Connect(name);
            if (!player) continue;
            PlayerctlPlaybackStatus status = PLAYERCTL_PLAYBACK_STATUS_STOPPED;
            g_object_get(player, "playback-status", &status, nullptr);
            if (!player_) {
                player_ = player;
            } else if (status == PLAYERCTL_PLAYBACK_STATUS_PLAYING) {
                g_object_unref(player_);
                player_ = player;
            } else {
                g_object_unref(player);
                continue;
            }
            if (status == PLAYERCTL_PLAYBACK_STATUS_PLAYING) break;
        }
        if (!player_ && why) *why = "no player answers on the session bus";
        return player_ != nullptr;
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
    // The MPRIS players' names on the bus (what follows the common prefix),
    // in sorted order so the choice does not depend on the bus's.
    static std::vector<std::string> PlayerNames(GDBusConnection* bus) {
        static const char kPrefix[] = "org.mpris.MediaPlayer2.";
        std::vector<std::string> names;
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", nullptr,
            G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (!reply) return names;
        GVariantIter* iter = nullptr;
        g_variant_get(reply, "(as)", &iter);
        for (const gchar* name; g_variant_iter_next(iter, "&s", &name);)
            if (std::strncmp(name, kPrefix, sizeof kPrefix - 1) == 0) names.emplace_back(name + sizeof kPrefix - 1);
        g_variant_iter_free(iter);
        g_variant_unref(reply);
        std::sort(names.begin(), names.end());
        return names;
    }

    static PlayerctlPlayer* Connect(const std::string& name) {
#ifdef ZIBRO_LEAK_CHECKS
        // libplayerctl's class set-up drops a copy of a type string once per
        // process; it is not ours to free.
        __lsan::ScopedDisabler libraryLeak;
#endif
        GError* error = nullptr;
        PlayerctlPlayer* player = playerctl_player_new_for_source(name.c_str(), PLAYERCTL_SOURCE_DBUS_SESSION, &error);
        g_clear_error(&error);
        return player;
    }

    static bool Failed(std::string* why, GError* error) {
        if (why) *why = error && error->message ? error->message : "unknown error";
        g_clear_error(&error);
        return false;
    }

    bool Done(GError* error) {
        const bool ok = error == nullptr;
        g_clear_error(&error);
        while (g_main_context_iteration(context_, FALSE)) {}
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
    // An "autolaunch:" address would start a bus just to look for a player.
    if (address && *address) return std::strncmp(address, "autolaunch:", 11) != 0;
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
