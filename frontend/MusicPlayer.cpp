/*
 * Controls a desktop music player without making the game wait for it. The public functions put
 * commands in the queue of one MusicWorker, whose thread opens a player, runs one command and lets
 * the player go. Track readings travel back in two steps: the worker stores them under its mutex,
 * and PublishItunesInfo copies them into the global text when the main thread asks.
 */
#include "frontend/MusicPlayer.h"

#include <strings.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/MprisPlayer.h"

// Raised by Publish when a line differs and not lowered there, so whoever reacts to it has to
// clear it.
int ItunesInfoChanged = 0;
char ItunesTrackText[3][512] = {};

namespace {

enum class MusicCommand { VolumeUp, VolumeDown, Next, Previous, PlayPause, ReadInfo };

// Held keys repeat: past this many waiting commands new ones are dropped
// rather than queued behind a slow player.
constexpr size_t kMaxQueuedCommands = 16;
constexpr int kVolumeStep = 10;

std::unique_ptr<MusicPlayerBackend> OpenDesktopPlayer() {
    // Needs no lock, as this function runs on the worker's single thread.
    static bool said = false;
    std::string why;
    auto player = OpenMprisPlayer(&why);
    // Said once: a poll every 11 seconds would repeat it for the whole game.
    if (!player && !said) {
        std::fprintf(stderr, "No music player to control (%s)\n", why.c_str());
        said = true;
    }
    return player;
}

// Owns the thread and all state shared with it. mutex_ guards the queue, the flags, the factory
// and the readings; it is not held while a player is being talked to.
class MusicWorker {
public:
    ~MusicWorker() {
        {
            // The lock ends before the join, since the worker needs the mutex to see quit_. A
            // command in progress is finished, waiting ones are dropped.
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    void Queue(MusicCommand command) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The running command has already left the queue and is not counted. With 15 waiting, a
        // track change still fits but the reading queued after it is dropped.
        if (queue_.size() >= kMaxQueuedCommands) return;
        queue_.push_back(command);
        // The thread starts with the first command, so a game that sends none has no thread. It
        // blocks on the mutex until this function returns.
        if (!thread_.joinable()) thread_ = std::thread(&MusicWorker::Run, this);
        wake_.notify_all();
    }

    void WaitIdle() {
        std::unique_lock<std::mutex> lock(mutex_);
        // Both tests are needed, because a command leaves the queue before it runs. Calling this
        // from the worker itself would never return.
        idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
    }

    void SetFactory(MusicPlayerFactory factory) {
        // Commands already queued finish with the old factory. An empty one brings back the
        // desktop player.
        WaitIdle();
        std::lock_guard<std::mutex> lock(mutex_);
        factory_ = std::move(factory);
    }

    // The hand-off between the worker's reading and the main thread.
    void Publish() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!fresh_) return;
        fresh_ = false;
        std::memcpy(ItunesTrackText, pending_, sizeof ItunesTrackText);
        // The text is copied for any fresh reading, but the flag goes up only for a changed one.
        if (pendingChanged_) ItunesInfoChanged = 1;
        pendingChanged_ = false;
    }

    void Reset() {
        // Waiting first keeps a reading in progress from being stored after the wipe. With the
        // memory blank, the next reading that has any text counts as changed.
        WaitIdle();
        std::lock_guard<std::mutex> lock(mutex_);
        std::memset(previous_, 0, sizeof previous_);
        fresh_ = pendingChanged_ = false;
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return quit_ || !queue_.empty(); });
            if (quit_) break;
            const MusicCommand command = queue_.front();
            queue_.pop_front();
            busy_ = true;
            // Copied under the lock, because Execute uses it after the lock is released.
            MusicPlayerFactory factory = factory_;
            // A player may answer slowly, and Queue and Publish must not wait for it.
            // ReadItunesInfo also takes this mutex itself, which would deadlock if it were still
            // held.
            lock.unlock();
            Execute(command, factory);
            lock.lock();
            busy_ = false;
            if (queue_.empty()) idle_.notify_all();
        }
        busy_ = false;
        idle_.notify_all();
    }

    void Execute(MusicCommand command, const MusicPlayerFactory& factory) {
        // A fresh connection per command: a player that started or quit since
        // the last one is simply found or not.
        std::unique_ptr<MusicPlayerBackend> player = factory ? factory() : OpenDesktopPlayer();
        if (!player) return;
        int volume = 0;
        switch (command) {
            case MusicCommand::VolumeUp:
            case MusicCommand::VolumeDown:
                // If the volume cannot be read nothing is set, since a step from an unknown level
                // could jump.
                if (player->Volume(&volume))
                    player->SetVolume(
                        SteppedVolume(volume, command == MusicCommand::VolumeUp ? kVolumeStep : -kVolumeStep));
                break;
            case MusicCommand::Next: player->Next(); break;
            case MusicCommand::Previous: player->Previous(); break;
            case MusicCommand::PlayPause: player->PlayPause(); break;
            case MusicCommand::ReadInfo: ReadItunesInfo(*player); break;
        }
    }

    // Reading never sends "play": a player the user paused stays paused and
    // the banner keeps what it shows.
    void ReadItunesInfo(MusicPlayerBackend& player) {
        MusicPlayerInfo info;
        if (!player.ReadInfo(&info)) return;
        char lines[3][512] = {};
        if (!TrackLinesFromFields({info.state, info.stream, info.artist, info.title, info.album}, lines)) return;
        // Cleaned before comparing, so a difference that cleaning removes, such as upper case, is
        // not a change.
        for (char* line : lines) CleanTrackText(line);
        std::lock_guard<std::mutex> lock(mutex_);
        bool changed = false;
        for (int i = 0; i < 3; i++) changed |= std::strcmp(lines[i], previous_[i]) != 0;
        std::memcpy(previous_, lines, sizeof lines);
        std::memcpy(pending_, lines, sizeof lines);
        // Kept from earlier readings: if a new track is read twice before a Publish, the second
        // reading matches the first but the change is still reported.
        pendingChanged_ = pendingChanged_ || changed;
        fresh_ = true;
    }

    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<MusicCommand> queue_;
    std::thread thread_;
    bool quit_ = false;
    bool busy_ = false;
    MusicPlayerFactory factory_;
    // Guarded by mutex_: the last reading, for change detection, and the one
    // waiting for the main thread.
    char previous_[3][512] = {};
    char pending_[3][512] = {};
    bool pendingChanged_ = false;
    bool fresh_ = false;
};

MusicWorker& Worker() {
    static MusicWorker worker;
    return worker;
}

// The target must hold 512 bytes; longer text is cut to 511 and a closing zero.
void CopyLine(char* line, const std::string& text) { std::snprintf(line, 512, "%s", text.c_str()); }

}  // namespace

void ItunesVolumeUp() { Worker().Queue(MusicCommand::VolumeUp); }
void ItunesVolumeDown() { Worker().Queue(MusicCommand::VolumeDown); }

void ItunesPreviousTrack() {
    Worker().Queue(MusicCommand::Previous);
    // Queued behind the track change, so the banner need not wait for the next poll.
    Worker().Queue(MusicCommand::ReadInfo);
}

void ItunesNextTrack() {
    std::puts("NEXT");
    Worker().Queue(MusicCommand::Next);
    Worker().Queue(MusicCommand::ReadInfo);
}

void ItunesPlayPause() { Worker().Queue(MusicCommand::PlayPause); }
void ItunesPollInfo() { Worker().Queue(MusicCommand::ReadInfo); }
void PublishItunesInfo() { Worker().Publish(); }
void SetMusicPlayerFactory(MusicPlayerFactory factory) { Worker().SetFactory(std::move(factory)); }
void WaitMusicPlayerIdle() { Worker().WaitIdle(); }
void ResetItunesInfo() { Worker().Reset(); }

// Rewrites the text in place, which works because each step reads at least one byte and writes
// one. Capitals become small, letters, digits and .:?,- stay, and the rest turns to blanks:
// "No.1!" becomes "no.1 ".
void CleanTrackText(char* text) {
    if (std::strcmp(text, "missing value") == 0) {
        text[0] = 0;
        return;
    }
    char* out = text;
    for (const char* in = text; *in;) {
        const unsigned char c = static_cast<unsigned char>(*in++);
        if (c >= 'A' && c <= 'Z') {
            *out++ = static_cast<char>(c - 'A' + 'a');
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || std::strchr(".:?,-", c)) {
            *out++ = static_cast<char>(c);
        } else {
            // A character of several bytes (UTF-8) is one character: one blank.
            if (c >= 0xC0)
                while ((static_cast<unsigned char>(*in) & 0xC0) == 0x80) in++;
            *out++ = ' ';
        }
    }
    *out = 0;
}

// Fields come as state, stream, artist, title, album. With fewer than five, or a state other than
// "playing" in any case, the lines are left untouched.
bool TrackLinesFromFields(const std::vector<std::string>& fields, char lines[3][512]) {
    if (fields.size() < 5 || strcasecmp(fields[0].c_str(), "playing") != 0) return false;
    CopyLine(lines[0], fields[4]);
    CopyLine(lines[1], fields[2]);
    CopyLine(lines[2], fields[3]);
    // Without a title the stream's name takes its place and the album line is blanked; the artist
    // line stays.
    if (fields[3] == "missing value") {
        lines[0][0] = 0;
        CopyLine(lines[2], fields[1]);
    }
    return true;
}

// Keeps the result within 0 to 100: 95 + 10 gives 100 and 5 - 10 gives 0.
int SteppedVolume(int current, int step) {
    const int v = current + step;
    return v < 0 ? 0 : (v > 100 ? 100 : v);
}
