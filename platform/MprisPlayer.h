// The desktop's music player, reached in-process over MPRIS on the D-Bus
// session bus. Every call may talk to the bus: keep them off the frame loop.
#ifndef ZIBRO_PLATFORM_MPRISPLAYER_H
#define ZIBRO_PLATFORM_MPRISPLAYER_H

#include <memory>
#include <string>

// What the player says of itself and its current track. A field the player
// does not give reads "missing value".
struct MusicPlayerInfo {
    std::string state;   // "playing", "paused" or "stopped"
    std::string stream;  // the last part of the track's location
    std::string artist;
    std::string title;
    std::string album;
};

class MusicPlayerBackend {
public:
    virtual ~MusicPlayerBackend() = default;
    virtual bool Next() = 0;
    virtual bool Previous() = 0;
    virtual bool PlayPause() = 0;
    // The volume in percent, 0 to 100 (a player may report more).
    virtual bool Volume(int* percent) = 0;
    virtual bool SetVolume(int percent) = 0;
    virtual bool ReadInfo(MusicPlayerInfo* info) = 0;
};

// True when a session bus can be reached without starting one: an address
// in the environment, or the user's bus socket in the runtime folder.
bool SessionBusAvailable();

// The first MPRIS player on the session bus, or null with the reason in why
// (no session bus, no player). The object must be used and destroyed on the
// thread that made it.
std::unique_ptr<MusicPlayerBackend> OpenMprisPlayer(std::string* why);

#endif
