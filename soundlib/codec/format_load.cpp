// Loading a sample from a file or a memory image: raw data as it is, else
// each format reader in turn until one knows the data.
#include <cstdio>

#include "codec/format_codecs.h"
#include "codec/format_sbk.h"
#include "codec/format_wav.h"
#include "codec/snd_sample_upload.h"
#include "codec/snd_tag.h"
#include "core/snd_sample.h"
#include "core/snd_state.h"
#include "system/system_file.h"
#include "system/system_memory.h"

static const char kSndSource[] = "format_load";

// ---- loading ---------------------------------------------------------------------------------------------

static SND_SAMPLE* load_raw(int index, const char* name, unsigned int mode, SND_FILE* file) {
    const int window = snd_file_window_size(file);
    const int frame = ((mode & SND_STEREO) ? 2 : 1) * ((mode & SND_16BITS) ? 2 : 1);
    // The division drops a trailing partial frame: 1003 bytes of 16-bit stereo give 250 frames,
    // and only 1000 bytes are read.
    const int frames = window / frame;
    if (frames <= 0) {
        snd_error_set(SND_ERR_FILE_BAD);
        return nullptr;
    }
    unsigned int rawmode = mode;
    if ((mode & SND_FORCEMONO) && (mode & SND_STEREO)) rawmode &= ~SND_HW3D;
    SND_SAMPLE* s = SND_Sample_Alloc(index, frames, rawmode, 44100, 255, (mode & SND_STEREO) ? -1 : 128, 255);
    if (!s) return nullptr;
    SND_Sample_SetLoopPoints(s, 0, frames - 1);
    snd_sample_set_name(s, (mode & SND_LOADMEMORY) ? "Memory file" : name);
    const int bytes = frames * frame;
    void* buffer = SND_MEM_ALLOC(bytes);
    if (!buffer) {
        SND_Sample_Free(s);
        snd_error_set(SND_ERR_MEMORY);
        return nullptr;
    }
    const int element = (mode & SND_16BITS) ? 2 : 1;
    // The result is compared with the byte count, not with the number of elements asked for; any
    // other value fails the load.
    bool ok = snd_file_read(buffer, element, bytes / element, file) == bytes;
    if (ok) ok = snd_sample_upload_range(s, buffer, 0, bytes, mode) != 0;
    // The buffer is released before the result is looked at, so success and failure share this one
    // free.
    SND_MEM_FREE(buffer);
    if (!ok) {
        SND_Sample_Free(s);
        snd_error_set(SND_ERR_FILE_BAD);
        return nullptr;
    }
    return s;
}

// A reader returns a sample, or null with a code in error; SND_ERR_FILE_FORMAT means the data is
// not its format and the next reader may try.
typedef SND_SAMPLE* (*Reader)(int index, SND_FILE* file, unsigned int mode, int* error);

// Narrows the file to the sample's window, lets a reader build the sample, then converts it to 8
// bits or mono if asked. A file passed in stays open for the caller; one opened here is closed
// here.
SND_SAMPLE* snd_sample_load(int index, const char* name, unsigned int mode, int offset, int length, SND_FILE* file) {
    if (!snd_initialised()) {
        snd_error_set(SND_ERR_UNINITIALIZED);
        return nullptr;
    }
    if (!name) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return nullptr;
    }
    const bool opened = file == nullptr;
    if (opened) {
        // For a memory load, name is the address of the image and length its size.
        if (mode & SND_LOADMEMORY)
            file = snd_file_open(name, SND_FILE_MEMORY, length);
        else if (snd_file_user_callbacks_set())
            file = snd_file_open(name, SND_FILE_USER, 0);
        else
            file = snd_file_open(name, SND_FILE_BUFFERED, 0);
        if (!file) {
            snd_error_set(SND_ERR_FILE_NOTFOUND);
            return nullptr;
        }
    }

    // The window starts after any leading tag (plus the offset asked for).
    snd_tag_skip_leading(file, snd_file_tell(file));
    // The position is relative to the current base, so the old base is added to make it absolute.
    // A negative offset counts as 0.
    snd_file_set_base(file, snd_file_tell(file) + file->base + (offset > 0 ? offset : 0));
    // The limit is the last byte inside the window, so base 100 and length 50 give 149. It has to
    // be worked out after the base has moved.
    if (length > 0) snd_file_set_limit(file, file->base + length - 1);
    snd_file_seek(file, 0, SEEK_SET);

    SND_SAMPLE* s = nullptr;
    if (mode & SND_LOADRAW) {
        s = load_raw(index, name, mode, file);
    } else {
        static const Reader readers[] = {snd_sbk_load, snd_aiff_load, snd_ogg_load, snd_mpeg_load, snd_wav_load};
        int error = SND_ERR_FILE_FORMAT;
        for (Reader reader : readers) {
            // The previous reader may have moved the position, so each one starts again from the
            // window's beginning.
            snd_file_seek(file, 0, SEEK_SET);
            error = SND_ERR_NONE;
            s = reader(index, file, mode, &error);
            // An error other than a format mismatch ends the search, so that it is reported
            // instead of a later reader's mismatch.
            if (s || error != SND_ERR_FILE_FORMAT) break;
        }
        snd_error_set(s ? SND_ERR_NONE : error);
        // A name the reader found in the data takes precedence over the file name.
        if (s && !s->name[0]) snd_sample_set_name(s, (mode & SND_LOADMEMORY) ? "Memory file" : name);
    }
    if (opened) snd_file_close(file);
    if (!s) return nullptr;

    // Samples kept in these compressed forms are returned as they are, whatever 8-bit or mono
    // request the mode carries.
    if (s->mode & (SND_VAG | SND_IMAADPCM)) return s;
    snd_error_set(SND_ERR_NONE);
    if ((mode & SND_8BITS) && (s->mode & SND_16BITS)) {
        SND_SAMPLE* small = snd_sample_to_8bit(s);
        if (!small) {
            // When a conversion fails, the source sample still has to be freed here; when it
            // succeeds, only the returned sample is used from then on.
            SND_Sample_Free(s);
            return nullptr;
        }
        s = small;
    }
    // This tests the sample as the 8-bit step left it, so both conversions can apply to one load.
    if ((mode & SND_FORCEMONO) && (s->mode & SND_STEREO)) {
        SND_SAMPLE* mono = snd_stereo_to_mono(s);
        if (!mono) {
            SND_Sample_Free(s);
            return nullptr;
        }
        s = mono;
    }
    return s;
}

SND_SAMPLE* SND_Sample_Load(int index, const char* name_or_data, unsigned int mode, int offset, int length) {
    snd_error_clear_on_owner();
    return snd_sample_load(index, name_or_data, mode, offset, length, nullptr);
}
