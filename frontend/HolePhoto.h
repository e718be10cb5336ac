// The souvenir photo of a hole: the current player's golfer seen by a photo
// camera placed at random near it, rendered at 520 by 520 with a soft blur
// over its lower half and the photo frame, handed with two caption lines to
// the gallery, and a 128 by 128 thumbnail for the HUD's photo panel.
#ifndef ZIBRO_FRONTEND_HOLEPHOTO_H
#define ZIBRO_FRONTEND_HOLEPHOTO_H

#include <cstddef>

constexpr int kPhotoSize = 520;
constexpr int kPhotoThumbSize = 128;
constexpr size_t kPhotoCaptionSize = 300;  // a 250-byte course name and the rest

// Takes the hole photo that the play step asked for (HoleEndScreen 1) and
// clears the request. The game camera is left exactly as it was.
void TakeHolePhoto();

// Where the finished picture and the thumbnail go: the gallery and the HUD's
// photo texture. Tests replace them.
struct HolePhotoHooks {
    void (*savePhoto)(const char* playerName, const char* caption1, const char* caption2);
    void (*copyThumbnail)();
};
extern HolePhotoHooks gHolePhotoHooks;

// The two caption lines: the course name and hole, then a word on the score
// by game type (strokes s against par p); on the podium the course and the
// total. Both are cut to their buffers.
void HolePhotoCaptions(const char* courseName, int hole, int gameType, int strokes, int par, int podium, int total,
                       char* line1, char* line2);

#endif
