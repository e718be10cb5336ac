// Screenshots, gallery photos and photo textures.
#ifndef ZIBRO_FRONTEND_MEDIA_H
#define ZIBRO_FRONTEND_MEDIA_H

// Reads the frame buffer and writes it as a JPEG file named by the text to
// the user's desktop.
void SaveScreenshotToDesktop(int width, int height, const char* name);
// Saves the picture in the frame buffer as the next gallery photo.
void SavePhotoToGallery(const char* playerName, const char* caption1, const char* caption2);
// Uploads a raw 256 by 256 photo file into the texture name.
void LoadShotTexture(const char* path, unsigned textureName);

struct TextureRecord;
// The camera: grabs a new frame into the texture (every fifth call), stops,
// and writes the last frame as a raw photo file.
void GrabCameraFrame(TextureRecord* texture);
void StopCamera();
void SaveRawShot(const char* path);
// Course movies "./data/video/%i.mp4": start, copy the current frame into the
// texture, stop.
void PlayMovie(int n);
void UpdateMovieTexture(TextureRecord* texture);
void StopCourseMovie();
// Prints the picture on screen.
void PrintPhoto();

#endif
