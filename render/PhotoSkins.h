// Photo skins, the music banner and the HUD image.
#ifndef ZIBRO_RENDER_PHOTOSKINS_H
#define ZIBRO_RENDER_PHOTOSKINS_H

// One step of the now-playing banner's slide.
void UpdateTrackBanner();

// Loads the photos of players 1 to 4.
void LoadPlayerPhotos();

#endif
