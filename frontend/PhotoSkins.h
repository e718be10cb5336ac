// Player photos, the now-playing music banner and the interface image drawer.
//
// A player's camera photo is a raw file in the pictures folder; loaded, it
// becomes the player's HUD icon (HUD slot 5 + player) and, on the framed
// characters, part of the golfer's skin (MakePhotoSkin, render/Characters.h).
#ifndef ZIBRO_FRONTEND_PHOTOSKINS_H
#define ZIBRO_FRONTEND_PHOTOSKINS_H

#include <cstdio>

#include "game/Play.h"
#include "render/Characters.h"

extern float TrackBannerY;  // banner position: 100 on a new track, down to -80

// Loads player n's photo (1..4) when there is one.
void LoadPlayerPhoto(int n);
// Loads the photos of players 1 to 4.
void LoadPlayerPhotos();
// The path of player n's photo file.
const char* PlayerPhotoPath(int n, char* buffer, size_t size);

// One step of the now-playing banner's slide.
void UpdateTrackBanner();
// Draws the banner with the three track lines in the caller's 2D screen.
void DrawTrackBanner();

// HUD texture n at its pixel size centred at (x, y) (half sizes truncated).
void DrawHudImage(int x, int y, int n);

#endif
