#include "frontend/Media.h"

// Placeholder: screenshots, the gallery and photo textures replace these;
// until then nothing is written or loaded.
void SaveScreenshotToDesktop(int, int, const char*) {}
void SavePhotoToGallery(const char*, const char*, const char*) {}
void LoadShotTexture(const char*, unsigned) {}

// Placeholder: the camera, the course movies and printing replace these;
// until then there is no camera picture, no movie and nothing is printed.
void GrabCameraFrame(TextureRecord*) {}
void StopCamera() {}
void SaveRawShot(const char*) {}
void PlayMovie(int) {}
void UpdateMovieTexture(TextureRecord*) {}
void StopCourseMovie() {}
void PrintPhoto() {}
