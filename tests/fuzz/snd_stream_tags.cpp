// Feeds arbitrary bytes to the tag readers and to stream opens from a memory
// image (every stream reader: sample bank, WAV, AIFF, Ogg Vorbis through
// libvorbisfile, MPEG frame search), then plays, seeks and closes what
// opened. Nothing may read or write out of bounds or run away. The first
// byte picks the open mode.
#include <cstddef>
#include <cstdint>

#include "codec/snd_tag.h"
#include "fuzz/SndFuzzLibrary.h"
#include "snd.h"
#include "system/system_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SndFuzzLibrary library(SND_OUTPUT_MANUAL, 4);
    if (size < 2) return 0;
    const char* image = reinterpret_cast<const char*>(data + 1);
    const int length = static_cast<int>(size - 1 > 1 << 20 ? 1 << 20 : size - 1);

    // The tag readers on their own.
    if (SND_FILE* f = snd_file_open(image, SND_FILE_MEMORY, length)) {
        SND_TAG* tags = nullptr;
        snd_tag_scan(f, &tags);
        if (tags) snd_tag_free_all(&tags);
        snd_tag_skip_leading(f, 0);
        snd_file_close(f);
    }

    static const unsigned int modes[] = {
        SND_NORMAL,
        SND_NORMAL | SND_MPEGACCURATE,
        SND_NORMAL | SND_FORCEMONO | SND_LOOP_NORMAL,
        SND_NORMAL | SND_NOTAGS,
    };
    const unsigned int mode = modes[data[0] % (sizeof(modes) / sizeof(modes[0]))];
    SND_STREAM* s = SND_Stream_Open(image, mode | SND_LOADMEMORY, 0, length);
    if (!s) return 0;
    SND_Stream_Play(-1, s);
    for (int i = 0; i < 3; i++) SND_Update();
    SND_Stream_SetPCMPosition(s, static_cast<unsigned int>(data[0]) * 97);
    SND_Update();
    SND_Stream_GetTime(s);
    int count = 0;
    SND_Stream_GetNumTagFields(s, &count);
    for (int i = 0; i < count; i++) {
        int type = 0, bytes = 0;
        char* name = nullptr;
        void* value = nullptr;
        SND_Stream_GetTagField(s, i, &type, &name, &value, &bytes);
    }
    SND_Stream_Close(s);
    return 0;
}
