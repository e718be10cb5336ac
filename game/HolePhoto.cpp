#include "game/HolePhoto.h"

#include "game/Play.h"

// Placeholder: the photo render into the gallery and the HUD thumbnail
// replaces this; until then a request is only cleared.
void TakeHolePhoto() { HoleEndScreen = 0; }
