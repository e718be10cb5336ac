#include "frontend/MusicPlayer.h"

int ItunesInfoChanged = 0;
char ItunesTrackText[3][512] = {};

// Placeholder: music-player control replaces these; until then no player is
// driven and the track texts stay empty.
void ItunesVolumeUp() {}
void ItunesVolumeDown() {}
void ItunesPreviousTrack() {}
void ItunesNextTrack() {}
void ItunesPollInfo() {}
