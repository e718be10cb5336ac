// Photo skins, the music banner and the HUD image.
#ifndef ZIBRO_RENDER_PHOTOSKINS_H
#define ZIBRO_RENDER_PHOTOSKINS_H

// One step of the now-playing banner's slide.
void UpdateTrackBanner();

#endif
