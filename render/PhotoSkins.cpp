#include "render/PhotoSkins.h"

// Placeholder: the player photo skins, the music banner and the HUD image
// replace this; until then there is no banner to slide.
void UpdateTrackBanner() {}

// Placeholder: the player photos replace this.
void LoadPlayerPhotos() {}
