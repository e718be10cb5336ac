// Control of the music player application.
#ifndef ZIBRO_FRONTEND_MUSICPLAYER_H
#define ZIBRO_FRONTEND_MUSICPLAYER_H

extern int ItunesInfoChanged;         // 1 when the playing track changed
extern char ItunesTrackText[3][512];  // the banner's three lines

// Each sends one command on a short worker and returns at once.
void ItunesVolumeUp();
void ItunesVolumeDown();
void ItunesPreviousTrack();
void ItunesNextTrack();
void ItunesPollInfo();

#endif
