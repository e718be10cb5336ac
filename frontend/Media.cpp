#include "frontend/Media.h"

// Placeholder: screenshots, the gallery and photo textures replace these;
// until then nothing is written or loaded.
void SaveScreenshotToDesktop(int, int, const char*) {}
void SavePhotoToGallery(const char*, const char*, const char*) {}
void LoadShotTexture(const char*, unsigned) {}
