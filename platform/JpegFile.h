// JPEG files written with libjpeg: screenshots, gallery photos, print pages.
#ifndef ZIBRO_PLATFORM_JPEGFILE_H
#define ZIBRO_PLATFORM_JPEGFILE_H

// Writes width by height pixels of R, G, B bytes, rows from the top, as a
// baseline JPEG of the given quality (1..100) to path, replacing the file.
// False (and no file left behind) when it cannot be written.
bool WriteJpegFile(const char* path, const unsigned char* rgb, int width, int height, int quality);

#endif
