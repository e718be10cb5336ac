// Tags: ID3v1, ID3v2, Vorbis comments and station headers; the scan that
// finds where the audio begins after leading tags.
#include "codec/snd_tag.h"

#include <vorbis/codec.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "core/snd_state.h"
#include "system/system_file.h"
#include "system/system_memory.h"
#include "system/system_string.h"

static const char kSndSource[] = "snd_tag";

namespace {

constexpr int kId3v1Bytes = 128;
constexpr int kId3v2Header = 10;
// Larger ID3v2 frames are skipped, not stored.
constexpr uint32_t kMaxFrameBytes = 0xFFFFF;

// Joins four bytes of 7 bits each, high byte first, ignoring the top bits: 00 00 02 01 gives 2 *
// 128 + 1 = 257.
uint32_t syncsafe(const unsigned char* b) {
    return (static_cast<uint32_t>(b[0] & 0x7F) << 21) | (static_cast<uint32_t>(b[1] & 0x7F) << 14) |
           (static_cast<uint32_t>(b[2] & 0x7F) << 7) | static_cast<uint32_t>(b[3] & 0x7F);
}

// Allocates the tag, its name and its value as one block, so a single free releases all three; the
// caller fills in the pointers. `extra` covers the name's terminator and leaves at least 20 bytes
// after the value. A size too big for an int gives null, which callers report as lack of memory.
SND_TAG* new_tag(int type, int name_length, int value_length) {
    const int extra = type == SND_TAG_ID3V2 ? 36 : 21;
    const int64_t bytes = static_cast<int64_t>(sizeof(SND_TAG)) + name_length + value_length + extra;
    if (bytes > 0x7FFFFFFF - SND_MEMORY_HEADER) return nullptr;
    void* mem = SND_MEM_CALLOC(static_cast<int>(bytes));
    return mem ? new (mem) SND_TAG() : nullptr;
}

// A text value as ID3v1 and station tags keep it: with its terminator.
int add_text(int type, const char* name, const char* text, SND_TAG** list) {
    return snd_tag_add(type, name, text, static_cast<int>(std::strlen(text)) + 1, list);
}

// Zero bytes pass as well, so an id of zeros is accepted here, and it is the frame size test in
// snd_tag_read_id3v2 that keeps padding out.
bool frame_id_ok(const unsigned char* id, int n) {
    for (int i = 0; i < n; i++)
        if (id[i] != 0 && (id[i] < 0x20 || id[i] > 0x7F)) return false;
    return true;
}

// Bytes left in the file's window from its current position.
int64_t bytes_left(SND_FILE* file) { return static_cast<int64_t>(snd_file_window_size(file)) - snd_file_tell(file); }

}  // namespace

// Copies name and value, so the caller's buffers may go afterwards. A zero length may come with a
// null value.
int snd_tag_add(int type, const char* name, const void* value, int length, SND_TAG** list) {
    if (!list || !name || length < 0 || (length > 0 && !value)) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return 0;
    }
    const int name_length = static_cast<int>(std::strlen(name));
    SND_TAG* tag = new_tag(type, name_length, length);
    if (!tag) {
        snd_error_set(SND_ERR_MEMORY);
        return 0;
    }
    tag->type = type;
    // The name sits right behind the structure and the value right behind the name's terminator:
    // for "YEAR" the value starts 5 bytes after the name.
    tag->name = reinterpret_cast<char*>(tag + 1);
    std::memcpy(tag->name, name, static_cast<size_t>(name_length) + 1);
    tag->value = tag->name + name_length + 1;
    if (length > 0) std::memcpy(tag->value, value, static_cast<size_t>(length));
    tag->length = length;
    return snd_tag_append(list, tag);
}

// Links the tag itself, not a copy, at the end. Tags therefore stay in reading order, and
// snd_tag_find returns the earliest match.
int snd_tag_append(SND_TAG** list, SND_TAG* tag) {
    if (!list || !tag) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return 0;
    }
    tag->next = nullptr;
    SND_TAG** at = list;
    while (*at) at = &(*at)->next;
    *at = tag;
    return 1;
}

// An empty list is reported as an invalid parameter. Only the tag blocks are freed: the strings of
// tags made by snd_tag_from_vorbis lie outside them and stay with the comment structure.
int snd_tag_free_all(SND_TAG** list) {
    if (!list || !*list) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return 0;
    }
    SND_TAG* tag = *list;
    while (tag) {
        SND_TAG* next = tag->next;
        tag->~SND_TAG();
        SND_MEM_FREE(tag);
        tag = next;
    }
    *list = nullptr;
    return 1;
}

// Type -1 matches tags of any type. `value` receives a pointer into the tag, valid only as long as
// the tag is; both outputs are optional and keep their old contents when nothing matches. A miss
// returns 0 without setting an error.
int snd_tag_find(SND_TAG* list, const char* name, int type, void** value, int* length) {
    if (!list || !name) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return 0;
    }
    for (SND_TAG* tag = list; tag; tag = tag->next) {
        if ((type == -1 || tag->type == type) && snd_stricmp(tag->name, name) == 0) {
            if (value) *value = tag->value;
            if (length) *length = tag->length;
            return 1;
        }
    }
    return 0;
}

int snd_tag_count(const SND_TAG* list) {
    int n = 0;
    for (; list; list = list->next) n++;
    return n;
}

// ---- ID3v1 and ID3v2 ----------------------------------------------------------------------------------

int snd_tag_read_id3v1(SND_FILE* file, SND_TAG** list) {
    // The fields are read in file order, starting just after the "TAG" id. With the id and the
    // genre byte they make up the block: 3 + 30 + 30 + 30 + 4 + 30 + 1 = 128.
    static const struct {
        const char* name;
        int bytes;
    } fields[] = {{"TITLE", 30}, {"ARTIST", 30}, {"ALBUM", 30}, {"YEAR", 4}, {"COMMENT", 30}};
    char buffer[31];
    for (const auto& f : fields) {
        // Cleared for each field, so a full 30-byte text still ends in a zero and the 4-byte year
        // keeps nothing of the album before it.
        std::memset(buffer, 0, sizeof(buffer));
        if (!snd_file_read_exact(file, buffer, f.bytes)) {
            snd_error_set(SND_ERR_FILE_BAD);
            return 0;
        }
        if (buffer[0] && !add_text(SND_TAG_ID3V1, f.name, buffer, list)) return 0;
        // A comment with a zero at byte 28 and a nonzero byte 29 holds a track number in that last
        // byte: a 7 there adds TRACK "7". The cast keeps numbers above 127 from printing as
        // negative.
        if (f.bytes == 30 && std::strcmp(f.name, "COMMENT") == 0 && buffer[28] == 0 && buffer[29] != 0) {
            char track[8];
            std::snprintf(track, sizeof(track), "%d", static_cast<unsigned char>(buffer[29]));
            if (!add_text(SND_TAG_ID3V1, "TRACK", track, list)) return 0;
        }
    }
    unsigned char genre;
    if (!snd_file_read_exact(file, &genre, 1)) {
        snd_error_set(SND_ERR_FILE_BAD);
        return 0;
    }
    char text[8];
    // Genre is stored as its number in decimal, and unlike the text fields it is added even when
    // zero.
    std::snprintf(text, sizeof(text), "%d", genre);
    return add_text(SND_TAG_ID3V1, "GENRE", text, list);
}

// Expects the file just after the "ID3" id. The 7 bytes read next are the major version, the
// revision, the flags and the sync-safe size of the body.
int snd_tag_read_id3v2(SND_FILE* file, SND_TAG** list) {
    const int after_id = snd_file_tell(file);
    unsigned char head[7];
    if (!snd_file_read_exact(file, head, 7)) {
        snd_error_set(SND_ERR_FILE_BAD);
        return 0;
    }
    const int major = head[0];
    // The counter below counts from the start of the tag (its 10-byte
    // header), so the frames end at the body's end; a footer follows them.
    const int64_t frames_end = kId3v2Header + static_cast<int64_t>(syncsafe(head + 3));
    int64_t size = syncsafe(head + 3);
    // The flag 0x10 announces a 10-byte footer, which the size field does not count.
    if (head[2] & 0x10) size += 10;
    // For a tag at position 0 with a body of 257 bytes, `after_id` is 3 and the end is 3 + 257 + 7
    // = 267; a footer makes it 277.
    const int64_t end = after_id + size + 7;
    // Before version 3 a frame header is a 3-byte id and a 3-byte size; from then on it is a
    // 4-byte id, a 4-byte size and 2 flag bytes.
    const int header = major < 3 ? 6 : 10;
    // Leaves the file behind the whole tag, footer and unread frames included, because
    // snd_tag_scan takes the position afterwards as the start of the next block.
    auto finish = [&](int result) {
        snd_file_seek(file, static_cast<int>(end < 0x7FFFFFFF ? end : 0x7FFFFFFF), SEEK_SET);
        return result;
    };
    // A frame header that would run past the body is padding's tail, not a frame.
    for (int64_t counter = kId3v2Header; counter + header <= frames_end;) {
        unsigned char fh[10];
        if (!snd_file_read_exact(file, fh, header)) {
            snd_error_set(SND_ERR_FILE_BAD);
            return 0;
        }
        const int idlen = major < 3 ? 3 : 4;
        uint32_t frame;
        // The version decides how the size is read: the bytes 00 00 02 01 mean 257 in version 4
        // but 513 in version 3.
        if (major < 3)
            frame = (static_cast<uint32_t>(fh[3]) << 16) | (static_cast<uint32_t>(fh[4]) << 8) | fh[5];
        else if (major == 4)
            frame = syncsafe(fh + 4);  // version 4 frame sizes are sync-safe like the tag's
        else
            frame = snd_get_u32be(fh + 4);
        // Checked before allocating, so a corrupt size cannot ask for more memory than the file
        // has bytes left. It also keeps the later casts to int in range.
        if (frame > bytes_left(file)) {
            snd_error_set(SND_ERR_FILE_BAD);
            return finish(0);
        }
        // Padding reads as an id of zeros with size 0. It fails the size test and is stepped over
        // one header at a time until the body ends.
        if (frame_id_ok(fh, idlen) && frame >= 1 && frame <= kMaxFrameBytes) {
            char id[5] = {0};
            std::memcpy(id, fh, static_cast<size_t>(idlen));
            SND_TAG* tag = new_tag(SND_TAG_ID3V2, idlen, static_cast<int>(frame));
            if (!tag) {
                snd_error_set(SND_ERR_MEMORY);
                return finish(0);
            }
            tag->type = SND_TAG_ID3V2;
            tag->name = reinterpret_cast<char*>(tag + 1);
            // Must come before the value is read. With a 3-byte id the value starts at byte 4 of
            // the name area, so the fifth byte copied here lands on the value's first byte, which
            // the read then overwrites.
            std::memcpy(tag->name, id, 5);
            tag->value = tag->name + idlen + 1;
            tag->length = static_cast<int>(frame);
            if (!snd_file_read_exact(file, tag->value, static_cast<int>(frame))) {
                // The tag is not in the list yet, so freeing the list would not reach it.
                SND_MEM_FREE(tag);
                snd_error_set(SND_ERR_FILE_BAD);
                return finish(0);
            }
            snd_tag_append(list, tag);
        } else {
            snd_file_seek(file, static_cast<int>(frame), SEEK_CUR);
        }
        counter += static_cast<int64_t>(frame) + header;
    }
    return finish(1);
}

// Collects tags from the end of the file first and then from the start, so trailing tags come
// earlier in the list. On success the file stands at the first byte after the leading tags, even
// when there were none; a tag that cannot be read makes the scan return 0.
int snd_tag_scan(SND_FILE* file, SND_TAG** list) {
    const int64_t size = snd_file_window_size(file);
    // From the end: an ID3v1 block, then ID3v2 tags stored before it with a
    // footer, stepping backwards.
    int64_t end = size;
    unsigned char probe[10];
    if (end >= kId3v1Bytes) {
        snd_file_seek(file, static_cast<int>(end - kId3v1Bytes), SEEK_SET);
        if (snd_file_read_exact(file, probe, 3) && std::memcmp(probe, "TAG", 3) == 0) {
            if (!snd_tag_read_id3v1(file, list)) return 0;
            end -= kId3v1Bytes;
        }
    }
    // Needs room for a header and a footer, and gives up after 16 tags.
    for (int guard = 0; guard < 16 && end >= 2 * kId3v2Header; guard++) {
        snd_file_seek(file, static_cast<int>(end - kId3v2Header), SEEK_SET);
        if (!snd_file_read_exact(file, probe, 10) || std::memcmp(probe, "3DI", 3) != 0) break;
        // Header, body and footer: the tag starts its size and two headers back.
        const int64_t start = end - syncsafe(probe + 6) - 2 * kId3v2Header;
        if (start < 0) break;
        snd_file_seek(file, static_cast<int>(start), SEEK_SET);
        if (!snd_file_read_exact(file, probe, 3) || std::memcmp(probe, "ID3", 3) != 0) break;
        if (!snd_tag_read_id3v2(file, list)) return 0;
        end = start;
    }
    // From the start: blocks one after another, up to the first audio byte
    // (never into the blocks already read at the end).
    int64_t pos = 0;
    for (;;) {
        snd_file_seek(file, static_cast<int>(pos), SEEK_SET);
        unsigned char head[16];
        const int got = snd_file_read(head, 1, 16, file);
        // `end` now marks where the trailing tags begin. In a file that is nothing but a 128-byte
        // ID3v1 block it is 0, so the loop stops at once and the block is not added twice.
        if (got < 3 || pos >= end) break;
        if (std::memcmp(head, "TAG", 3) == 0) {
            snd_file_seek(file, static_cast<int>(pos + 3), SEEK_SET);
            if (!snd_tag_read_id3v1(file, list)) return 0;
            pos += kId3v1Bytes;
        } else if (std::memcmp(head, "ID3", 3) == 0) {
            snd_file_seek(file, static_cast<int>(pos + 3), SEEK_SET);
            if (!snd_tag_read_id3v2(file, list)) return 0;
            const int64_t next = snd_file_tell(file);
            // The position must move forward, or the same block would be read again without end.
            if (next <= pos) break;
            pos = next;
        } else {
            break;
        }
    }
    snd_file_seek(file, static_cast<int>(pos), SEEK_SET);
    return 1;
}

// Steps over leading tags without storing them. On success the file is at the first block that is
// neither "TAG" nor "ID3". Fewer than 3 bytes there is an error, with the file left at the start
// of that block.
int snd_tag_skip_leading(SND_FILE* file, int start) {
    int64_t pos = start;
    for (;;) {
        snd_file_seek(file, static_cast<int>(pos), SEEK_SET);
        unsigned char id[3];
        if (!snd_file_read_exact(file, id, 3)) {
            snd_file_seek(file, static_cast<int>(pos), SEEK_SET);
            snd_error_set(SND_ERR_FILE_BAD);
            return 0;
        }
        if (std::memcmp(id, "TAG", 3) == 0) {
            pos += kId3v1Bytes;
        } else if (std::memcmp(id, "ID3", 3) == 0) {
            unsigned char head[7];
            if (!snd_file_read_exact(file, head, 7)) {
                snd_file_seek(file, static_cast<int>(pos), SEEK_SET);
                snd_error_set(SND_ERR_FILE_BAD);
                return 0;
            }
            // Header, body and optional footer: a body of 257 bytes with a footer advances 10 +
            // 257 + 10 = 277.
            pos += kId3v2Header + syncsafe(head + 3) + ((head[2] & 0x10) ? 10 : 0);
            if (pos > 0x7FFFFFFF) pos = 0x7FFFFFFF;
        } else {
            snd_file_seek(file, static_cast<int>(pos), SEEK_SET);
            return 1;
        }
    }
}

// Splits the "NAME=value" strings in place and points the tags into them, so the comment structure
// must outlive the tags. The '=' stays overwritten, so a second call on the same comments finds
// nothing to split in those entries.
int snd_tag_from_vorbis(vorbis_comment* comments, SND_TAG** list) {
    if (!comments || !list) return 0;
    for (int i = 0; i < comments->comments; i++) {
        char* text = comments->user_comments ? comments->user_comments[i] : nullptr;
        if (!text) continue;
        char* eq = std::strchr(text, '=');
        // An entry without '=' has no name and is left out.
        if (!eq) continue;
        *eq = 0;
        // The string is already split at this point, so a failed allocation puts the '=' back
        // before returning.
        void* mem = SND_MEM_CALLOC(static_cast<int>(sizeof(SND_TAG)));
        if (!mem) {
            *eq = '=';
            snd_error_set(SND_ERR_MEMORY);
            return 0;
        }
        SND_TAG* tag = new (mem) SND_TAG();
        tag->type = SND_TAG_VORBISCOMMENT;
        tag->name = text;
        tag->value = eq + 1;
        // The terminator is not counted here, unlike in ID3v1 tags: "TITLE=Intro" gives length 5.
        tag->length = static_cast<int>(std::strlen(eq + 1));
        snd_tag_append(list, tag);
    }
    return 1;
}
