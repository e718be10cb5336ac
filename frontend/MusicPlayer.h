// Control of the desktop's music player: next and previous track, volume,
// and the current track's texts for the now-playing banner. Commands run in
// order on one worker thread, so the game never waits for the player.
#ifndef ZIBRO_FRONTEND_MUSICPLAYER_H
#define ZIBRO_FRONTEND_MUSICPLAYER_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

class MusicPlayerBackend;

// Main-thread copies that the banner reads; PublishItunesInfo fills them.
extern int ItunesInfoChanged;         // 1 when the playing track changed
extern char ItunesTrackText[3][512];  // the banner's three lines

// Each queues one command for the worker and returns at once.
void ItunesVolumeUp();
void ItunesVolumeDown();
void ItunesPreviousTrack();  // then reads the track
void ItunesNextTrack();      // prints "NEXT", then reads the track
void ItunesPlayPause();
void ItunesPollInfo();  // reads the track; never starts the player
// Once per frame on the main thread: hands the worker's latest reading to
// the banner's texts.
void PublishItunesInfo();

// A text the fonts can show: small letters, digits and . : ? , - stay,
// capitals become small, every other character one blank; the player's
// "missing value" becomes empty. In place.
void CleanTrackText(char* text);
// The banner's lines from the player's fields (state, stream, artist, title,
// album). False, lines untouched, unless the state is "playing".
bool TrackLinesFromFields(const std::vector<std::string>& fields, char lines[3][512]);
// The volume one step up or down from current, kept within 0..100.
int SteppedVolume(int current, int step);

// Where the worker gets its player; tests put a fake here. Null restores the
// desktop's MPRIS player.
using MusicPlayerFactory = std::function<std::unique_ptr<MusicPlayerBackend>()>;
void SetMusicPlayerFactory(MusicPlayerFactory factory);
// Waits until every queued command has run (tests, and shutting down).
void WaitMusicPlayerIdle();
// Forgets the readings so far (the next one counts as a change).
void ResetItunesInfo();

#endif
