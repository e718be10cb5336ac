/*
 * Compresses RGB rows with libjpeg, one at a time, into the file WriteWholeFile supplies.
 * libjpeg's error_exit must not return, so LeaveOnError jumps back into WriteJpegFile, which
 * releases the compressor and returns false.
 */
#include "platform/JpegFile.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include "platform/WholeFile.h"

namespace {
// mgr must stay first: LeaveOnError casts libjpeg's pointer to it back to the whole struct.
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

void LeaveOnError(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
}  // namespace

bool WriteJpegFile(const char* path, const unsigned char* rgb, int width, int height, int quality) {
    if (!path || !rgb || width < 1 || height < 1) return false;
    return WriteWholeFile(path, [&](FILE* file) {
        jpeg_compress_struct info;
        JpegError err;
        info.err = jpeg_std_error(&err.mgr);
        err.mgr.error_exit = LeaveOnError;
        // Set before the first compressor call, so that any error from there on has a place to
        // land.
        if (setjmp(err.jump)) {
            jpeg_destroy_compress(&info);
            return false;
        }
        jpeg_create_compress(&info);
        jpeg_stdio_dest(&info, file);
        info.image_width = JDIMENSION(width);
        info.image_height = JDIMENSION(height);
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, quality, TRUE);
        jpeg_start_compress(&info, TRUE);
        while (info.next_scanline < info.image_height) {
            // Row 2 of an image 4 pixels wide starts at byte 2 * 4 * 3 = 24; size_t keeps large
            // images from overflowing int.
            JSAMPROW row = const_cast<unsigned char*>(rgb) + size_t(info.next_scanline) * size_t(width) * 3;
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        return true;
    });
}
