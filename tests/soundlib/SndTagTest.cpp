// Tags: ID3v1 and ID3v2 blocks at both ends of a file, the walk over ID3v2
// frames with hostile sizes, finding tags, and where the audio begins.
#include <string>
#include <vector>

#include "SndTestSupport.h"
#include "codec/snd_tag.h"
#include "core/snd_state.h"
#include "support/TempDir.h"
#include "system/system_file.h"

namespace {

using sndtest::Bytes;

// An ID3v1 block: "TAG" and the fixed fields.
Bytes Id3v1(const std::string& title, const std::string& artist, const std::string& album, const std::string& year,
            const std::string& comment, int track, int genre) {
    // The block is 128 bytes whatever the arguments: 3 + 30 + 30 + 30 + 4 + 28 + 1 + 1 + 1.
    // Readers find it by counting back from the end of the file, so no field may change its width.
    Bytes b;
    b.tag("TAG");
    auto field = [&](const std::string& text, size_t size) {
        // Short text is filled up with zeros; text as long as the field or longer is cut and
        // leaves no terminator.
        for (size_t i = 0; i < size; i++) b.u8(i < text.size() ? static_cast<unsigned char>(text[i]) : 0);
    };
    field(title, 30);
    field(artist, 30);
    field(album, 30);
    field(year, 4);
    field(comment, 28);
    // A zero here, after a comment shortened to 28 bytes, marks the next byte as a track number
    // (ID3v1.1).
    b.u8(0);
    b.u8(static_cast<unsigned>(track));
    b.u8(static_cast<unsigned>(genre));
    return b;
}

// Writes the low 28 bits as four groups of seven, high group first, so no byte has its top bit
// set. 200 becomes 00 00 01 48 in hex.
void Syncsafe(Bytes& b, uint32_t v) {
    b.u8((v >> 21) & 0x7F);
    b.u8((v >> 14) & 0x7F);
    b.u8((v >> 7) & 0x7F);
    b.u8(v & 0x7F);
}

// The id needs three letters for major 2 and four otherwise; Id3v2 writes it as given and does not
// check.
struct Frame {
    std::string id;
    Bytes body;
};

// An ID3v2 tag of version `major` holding the frames, then `padding` zeros.
Bytes Id3v2(int major, const std::vector<Frame>& frames, size_t padding = 0, bool footer = false) {
    Bytes body;
    for (const Frame& f : frames) {
        body.tag(f.id.c_str());
        const uint32_t n = static_cast<uint32_t>(f.body.size());
        // Version 2.2 frame headers are 6 bytes, with a three-byte size and no flags; the later
        // ones are 10 bytes.
        if (major < 3) {
            body.u8((n >> 16) & 0xFF);
            body.u8((n >> 8) & 0xFF);
            body.u8(n & 0xFF);
        } else if (major == 4) {
            // For 200 letters and the encoding byte n is 201, written 00 00 01 49. Read as a plain
            // number that is 329, which would carry the walk past the next frame.
            Syncsafe(body, n);
            body.u16be(0);
        } else {
            body.u32be(n);
            body.u16be(0);
        }
        body.append(f.body);
    }
    body.zeros(padding);
    Bytes b;
    b.tag("ID3");
    b.u8(static_cast<unsigned>(major));
    b.u8(0);
    b.u8(footer ? 0x10 : 0);
    // The size covers frames and padding but neither the 10-byte header nor the footer.
    Syncsafe(b, static_cast<uint32_t>(body.size()));
    b.append(body);
    // The footer repeats the header under a reversed mark, so a reader coming from the end of the
    // file can learn the size and step back to the start of the tag.
    if (footer) {
        b.tag("3DI");
        b.u8(static_cast<unsigned>(major));
        b.u8(0);
        b.u8(0x10);
        Syncsafe(b, static_cast<uint32_t>(body.size()));
    }
    return b;
}

Bytes Text(const std::string& s) {
    Bytes b;
    b.u8(0);  // the encoding
    b.tag(s.c_str());
    return b;
}

// Owns the tag list and frees it when it goes out of scope. Hand it on by pointer: a copy would
// free the same list twice.
struct Scanned {
    std::vector<std::string> tags;  // "TYPE NAME=value"
    int result = 0;
    int position = -1;
    SND_TAG* list = nullptr;
    ~Scanned() {
        if (list) snd_tag_free_all(&list);
    }
};

// Scans a memory image; values are shown as text up to their length
// (ID3v2 values without their encoding byte).
void Scan(const Bytes& bytes, Scanned* out) {
    SND_FILE* f = snd_file_open(bytes.data(), SND_FILE_MEMORY, static_cast<int>(bytes.size()));
    // A fatal assertion can only return from a void function, which is why the results go through
    // `out`. If it fires, position stays at -1.
    ASSERT_NE(f, nullptr);
    out->result = snd_tag_scan(f, &out->list);
    out->position = snd_file_tell(f);
    snd_file_close(f);
    // The file is already closed here, so the list must not depend on the open handle.
    for (SND_TAG* t = out->list; t; t = t->next) {
        const char* v = static_cast<const char*>(t->value);
        // An ID3v2 length counts the encoding byte: "Hello" has length 6, and five characters are
        // shown. An ID3v1 length counts the terminator, where strnlen stops.
        std::string value = t->type == SND_TAG_ID3V2 ? std::string(v + 1, static_cast<size_t>(t->length - 1))
                                                     : std::string(v, strnlen(v, static_cast<size_t>(t->length)));
        out->tags.push_back(std::to_string(t->type) + " " + t->name + "=" + value);
    }
}

class TagTest : public sndtest::LibraryTest {};

TEST_F(TagTest, Id3v1FieldsBecomeTagsAndEmptyOnesDoNot) {
    Bytes file;
    file.tag("audio bytes");
    file.append(Id3v1("Title", "Artist", "", "1999", "Fine", 7, 255));
    Scanned s;
    Scan(file, &s);
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(s.tags, (std::vector<std::string>{"1 TITLE=Title", "1 ARTIST=Artist", "1 YEAR=1999", "1 COMMENT=Fine",
                                                "1 TRACK=7", "1 GENRE=255"}));
    EXPECT_EQ(s.position, 0) << "the audio begins at once";
    void* value = nullptr;
    int length = 0;
    // Type -1 sets no limit on the kind of tag.
    ASSERT_TRUE(snd_tag_find(s.list, "title", -1, &value, &length)) << "names match without regard to case";
    EXPECT_EQ(length, 6) << "text values keep their terminator";
    // The name is in the list, but under another type, so the search must fail.
    EXPECT_FALSE(snd_tag_find(s.list, "TITLE", SND_TAG_VORBISCOMMENT, &value, &length));
}

TEST_F(TagTest, Id3v2FramesAtTheStartAndTheAudioAfterThem) {
    struct Case {
        const char* what;
        Bytes tag;
        std::vector<std::string> want;
    } cases[] = {
        {"v2.3 with padding",
         Id3v2(3, {{"TIT2", Text("Hello")}, {"TPE1", Text("Band")}}, 40),
         {"2 TIT2=Hello", "2 TPE1=Band"}},
        {"v2.2: three-letter ids", Id3v2(2, {{"TT2", Text("Old")}}), {"2 TT2=Old"}},
        {"a frame id with a control byte is skipped, the walk goes on",
         Id3v2(3, {{"T\x01T2", Text("bad")}, {"TALB", Text("Album")}}),
         {"2 TALB=Album"}},
        {"v2.4 frame sizes are sync-safe",
         Id3v2(4, {{"COMM", Text(std::string(200, 'c'))}, {"TIT2", Text("After")}}),
         {"2 COMM=" + std::string(200, 'c'), "2 TIT2=After"}},
        {"two tags in a row",
         [] {
             // The second tag starts right where the first ends, so the scan has to look for
             // another tag after each one.
             Bytes b = Id3v2(3, {{"TIT2", Text("One")}});
             b.append(Id3v2(3, {{"TIT2", Text("Two")}}));
             return b;
         }(),
         {"2 TIT2=One", "2 TIT2=Two"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = c.tag;
        // Taken before the audio is added, so it is the tag's full size. The padded case gives 10
        // + 16 + 15 + 40 = 81, which puts the audio after the padding.
        const int audio = static_cast<int>(file.size());
        file.tag("RIFF and the rest of the audio");
        Scanned s;
        Scan(file, &s);
        EXPECT_EQ(s.result, 1);
        EXPECT_EQ(s.tags, c.want);
        EXPECT_EQ(s.position, audio) << "left at the first audio byte";
    }
}

TEST_F(TagTest, TagsAtTheEndAreReadToo) {
    Bytes file;
    file.tag("some audio before the tags");
    // This tag is not at the start of the file, so it needs its footer to be found from the end.
    file.append(Id3v2(4, {{"TPE1", Text("Tail")}}, 0, true));
    file.append(Id3v1("T1", "", "", "", "", 0, 3));
    Scanned s;
    Scan(file, &s);
    EXPECT_EQ(s.result, 1);
    // The ID3v1 tags are listed first although their block comes last in the file. Track 0 gives
    // no tag.
    EXPECT_EQ(s.tags, (std::vector<std::string>{"1 TITLE=T1", "1 GENRE=3", "2 TPE1=Tail"}));
    EXPECT_EQ(s.position, 0);
}

TEST_F(TagTest, HostileSizesNeitherCrashNorRunAway) {
    // A tag that claims 0x0FFFFFFF bytes in a short file: the frames that are
    // there are read, then the short read ends the scan.
    Bytes huge;
    huge.tag("ID3");
    huge.u8(3);
    huge.u8(0);
    huge.u8(0);
    huge.raw("\x7F\x7F\x7F\x7F", 4);
    Bytes frames = Id3v2(3, {{"TIT2", Text("Kept")}});
    // Leaves out the donor tag's own 10-byte header, so its frame directly follows the oversized
    // one.
    huge.insert(huge.end(), frames.begin() + 10, frames.end());
    // These five bytes are too few for another 10-byte frame header, which is where the read falls
    // short.
    huge.tag("audio");
    Scanned s;
    Scan(huge, &s);
    EXPECT_EQ(s.result, 0);
    EXPECT_EQ(s.tags, (std::vector<std::string>{"2 TIT2=Kept"}));

    // The same header as a leading block: skipping it goes past the end.
    SND_FILE* f = snd_file_open(huge.data(), SND_FILE_MEMORY, static_cast<int>(huge.size()));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(snd_tag_skip_leading(f, 0), 0);
    EXPECT_EQ(SND_GetError(), SND_ERR_FILE_BAD);
    snd_file_close(f);

    // A frame bigger than the file holds, and cut-off headers.
    Bytes big = Id3v2(3, {{"TIT2", Text("x")}});
    // Offset 10 passes the tag header and 4 the frame id, so this is the top byte of the size: 2
    // becomes 0x7F000002.
    big[10 + 4] = 0x7F;  // the frame's size
    Scanned b;
    Scan(big, &b);
    EXPECT_EQ(b.result, 0);
    EXPECT_TRUE(b.tags.empty());
    const Bytes whole = Id3v2(3, {{"TIT2", Text("cut")}});
    // The whole tag is 24 bytes and its frame body starts at 20. The cuts fall in the tag header
    // (3, 5) and in the frame header (12, 18).
    for (size_t cut : {3u, 5u, 12u, 18u}) {
        Bytes part(whole.begin(), whole.begin() + static_cast<long>(cut));
        Scanned p;
        Scan(part, &p);
        EXPECT_TRUE(p.tags.empty()) << cut;
    }
}

TEST_F(TagTest, AStreamIsNamedFromItsId3Tags) {
    TempDir dir("snd-tag");
    Bytes file = Id3v2(3, {{"TPE1", Text("The Band   ")}, {"TIT2", Text("Song")}}, 16);
    file.append(sndtest::PcmWav(1, 22050, 16, sndtest::Pcm16(sndtest::Ramp16(3000, 3))));
    // Different names here show that the ID3v2 frames win when the stream is named.
    file.append(Id3v1("Other", "Other", "", "", "", 0, 0));
    const std::string path = dir / "tagged.wav";
    sndtest::WriteBytes(path, file);
    SND_STREAM* s = SND_Stream_Open(path.c_str(), SND_NORMAL, 0, 0);
    ASSERT_NE(s, nullptr) << "the WAV after the tag opens";
    EXPECT_STREQ(reinterpret_cast<const char*>(SND_Stream_GetSample(s)), "The Band - Song")
        << "ID3v2 frames, encoding byte dropped, spaces trimmed";
    int count = 0;
    SND_Stream_GetNumTagFields(s, &count);
    // Two ID3v2 frames, then title, artist and genre from ID3v1: genre 0 still counts, while track
    // 0 and the empty fields do not.
    EXPECT_EQ(count, 2 + 3);
    // The length is in bytes: 3000 mono samples of 2 bytes, with no tag bytes counted.
    EXPECT_EQ(SND_Stream_GetLength(s), 6000);
    SND_Stream_Close(s);
    SND_STREAM* bare = SND_Stream_Open(path.c_str(), SND_NORMAL | SND_NOTAGS, 0, 0);
    EXPECT_EQ(bare, nullptr) << "without the scan the tag hides the WAV";
}

}  // namespace
