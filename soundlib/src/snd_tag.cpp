// Tags: ID3v1, ID3v2, Vorbis comments and station headers.
#include "snd_tag.h"

#include "snd_state.h"
#include "system_file.h"

// Placeholder: the tag reader skips leading ID3 blocks here; until then the
// file is only put back at its start.
int snd_tag_skip_leading(SND_FILE* file, int start) {
    snd_file_seek(file, start, SEEK_SET);
    return 1;
}

// Placeholder: the stream task's tag lists replace these.
static int tag_fail(void) {
    snd_error_clear_on_owner();
    snd_error_set(SND_ERR_INVALID_PARAM);
    return 0;
}

int SND_Stream_GetNumTagFields(SND_STREAM*, int* num) {
    if (num) *num = 0;
    return tag_fail();
}
int SND_Stream_GetTagField(SND_STREAM*, int, int*, char**, void**, int*) { return tag_fail(); }
int SND_Stream_FindTagField(SND_STREAM*, int, const char*, void** value, int* length) {
    if (value) *value = nullptr;
    if (length) *length = 0;
    return tag_fail();
}
