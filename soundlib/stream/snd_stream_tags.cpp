// A stream's tags as the interface reads them.
#include "codec/snd_tag.h"
#include "core/snd_state.h"
#include "stream/snd_stream.h"
#include "system/system_string.h"

// A stream without tags is accepted, unlike in SND_Stream_GetTagField, which refuses it.
int SND_Stream_GetNumTagFields(SND_STREAM* stream, int* num) {
    if (!snd_call_begin(false, stream && num)) return 0;
    *num = snd_tag_count(stream->tags);
    return 1;
}

// Indices start at 0. Each output may be null, and name and value point into the stream's own tag.
int SND_Stream_GetTagField(SND_STREAM* stream, int index, int* type, char** name, void** value, int* length) {
    if (!snd_call_begin(false, stream && stream->tags)) return 0;
    SND_TAG* tag = stream->tags;
    for (int i = 0; tag && i < index; i++) tag = tag->next;
    if (!tag || index < 0) return 0;
    if (type) *type = tag->type;
    if (name) *name = tag->name;
    if (value) *value = tag->value;
    if (length) *length = tag->length;
    return 1;
}

// The outputs are cleared before the checks, so a failed call leaves null and 0. The unnamed type
// is ignored, and the first tag of that name wins.
int SND_Stream_FindTagField(SND_STREAM* stream, int, const char* name, void** value, int* length) {
    if (value) *value = nullptr;
    if (length) *length = 0;
    if (!snd_call_begin(false, stream && name)) return 0;
    for (SND_TAG* tag = stream->tags; tag; tag = tag->next) {
        if (snd_strcmp(tag->name, name) == 0) {
            if (value) *value = tag->value;
            if (length) *length = tag->length;
            return 1;
        }
    }
    return 0;
}
