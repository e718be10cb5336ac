// The souvenir photo of a hole.
#ifndef ZIBRO_GAME_HOLEPHOTO_H
#define ZIBRO_GAME_HOLEPHOTO_H

// Takes the hole photo that the play step asked for (HoleEndScreen 1) and
// clears the request.
void TakeHolePhoto();

#endif
