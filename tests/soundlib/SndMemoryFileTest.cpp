// The memory pools and the file layer.
#include <cstdlib>
#include <fstream>
#include <memory>

#include "SndTestSupport.h"
#include "core/snd_state.h"
#include "system/system_file.h"
#include "system/system_memory.h"

static const char kSndSource[] = "test";

TEST(SndMemory, FixedRegionBlocksAndArgumentRules) {
    ASSERT_EQ(0u, sndtest::PoolBytes()) << "an earlier test leaked library memory";
    std::vector<unsigned char> region(1 << 20);
    // Rounds the start up to 16 bytes: an address ending in 8 moves by 8, and the outer remainder
    // turns a shift of 16 into 0 for one already aligned. The vector is twice the pool's size, so
    // the shifted region still fits.
    unsigned char* mem = region.data() + (16 - reinterpret_cast<uintptr_t>(region.data()) % 16) % 16;
    ASSERT_EQ(1, SND_SetMemorySystem(mem, 1 << 19, nullptr, nullptr, nullptr));
    EXPECT_EQ(256, snd_state->memory_pool.block_size);
    void* one = SND_MEM_ALLOC(1);  // 17 bytes with the header: one block
    EXPECT_EQ(256u, sndtest::PoolBytes());
    void* two = SND_MEM_ALLOC(241);  // 257 bytes: two blocks
    EXPECT_EQ(3 * 256u, sndtest::PoolBytes());
    EXPECT_TRUE(one >= static_cast<void*>(mem) && two < static_cast<void*>(mem + (1 << 19)));
    // The source cannot change while blocks are held.
    EXPECT_EQ(0, SND_SetMemorySystem(nullptr, 0, nullptr, nullptr, nullptr));
    SND_MEM_FREE(one);
    SND_MEM_FREE(two);
    EXPECT_EQ(0u, sndtest::PoolBytes());

    struct Case {
        void* memory;
        int length;
        SND_ALLOCCALLBACK alloc;
        int ok, error;
    } cases[] = {
        {mem, 1000, nullptr, 0, SND_ERR_INVALID_PARAM},  // not a multiple of 256
        {mem, 256, nullptr, 1, SND_ERR_NONE},
        {mem, 0, nullptr, 0, SND_ERR_INVALID_PARAM},  // memory without a length
        {nullptr, 512, nullptr, 0, SND_ERR_INVALID_PARAM},
        {mem, 512, snd_mp_alloc, 0, SND_ERR_INVALID_PARAM},
        {nullptr, 0, snd_mp_alloc, 0, SND_ERR_INVALID_PARAM},  // some callbacks but not all
        {nullptr, 0, nullptr, 1, SND_ERR_NONE},                // back to the system's memory
    };
    // The error is cleared before each call, so the code read afterwards belongs to that row. Rows
    // are applied in order and the accepted ones really change the source, so the row that returns
    // to the system's memory has to stay last: the region dies with this test.
    for (const Case& c : cases) {
        snd_error_set(SND_ERR_NONE);
        EXPECT_EQ(c.ok, SND_SetMemorySystem(c.memory, c.length, c.alloc, nullptr, nullptr)) << c.length;
        if (!c.ok) {
            EXPECT_EQ(c.error, SND_GetError()) << c.length;
        }
    }
    // After SND_Init the source is fixed.
    ASSERT_TRUE(SND_SetOutput(SND_OUTPUT_NOSOUND));
    ASSERT_TRUE(SND_Init(44100, 0, 0));
    EXPECT_EQ(0, SND_SetMemorySystem(nullptr, 0, nullptr, nullptr, nullptr));
    EXPECT_EQ(SND_ERR_BUSY, SND_GetError());
    SND_Close();
}

namespace {
// A pool of 64-byte blocks over its own 4160 bytes. The vector is declared first and so exists
// before the constructor body hands its buffer to the pool; it must not be resized afterwards.
struct RegionPool {
    std::vector<unsigned char> memory = std::vector<unsigned char>(64 * 64 + 64);
    SND_MEMPOOL pool;
    RegionPool() { snd_memory_pool_init(&pool, memory.data(), static_cast<int>(memory.size()), 64); }
    void* alloc(int n) { return snd_memory_alloc(&pool, n, kSndSource, __LINE__); }
};
}  // namespace

TEST(SndMemory, ResizeInPlaceOrMoveKeepsContents) {
    RegionPool r;
    ASSERT_GT(r.pool.block_count, 8);
    // With the 16-byte header 40 bytes become 56, which fits one block of 64, so a and b end up
    // next to each other.
    char* a = static_cast<char*>(r.alloc(40));  // one block each
    char* b = static_cast<char*>(r.alloc(40));
    std::memcpy(a, "first block", 12);
    std::memcpy(b, "second", 7);
    // b's next blocks are free: it grows where it is.
    char* b2 = static_cast<char*>(snd_memory_realloc(&r.pool, b, 150, kSndSource, __LINE__));
    EXPECT_EQ(b, b2);
    // a is followed by b: it moves to the first free run, contents kept.
    char* a2 = static_cast<char*>(snd_memory_realloc(&r.pool, a, 100, kSndSource, __LINE__));
    ASSERT_NE(nullptr, a2);
    EXPECT_NE(a, a2);
    EXPECT_STREQ("first block", a2);
    EXPECT_STREQ("second", b2);
    // No room at all: null, the block stays and the counts are as before.
    const int bytes = r.pool.current_bytes, blocks = r.pool.current_blocks;
    EXPECT_EQ(nullptr, snd_memory_realloc(&r.pool, a2, 64 * 64 * 4, kSndSource, __LINE__));
    EXPECT_EQ(bytes, r.pool.current_bytes);
    EXPECT_EQ(blocks, r.pool.current_blocks);
    EXPECT_STREQ("first block", a2);
    // Only the pointers returned by the last successful resize are valid here; the old a went away
    // when its contents moved.
    snd_memory_free(&r.pool, a2, kSndSource, __LINE__);
    snd_memory_free(&r.pool, b2, kSndSource, __LINE__);
    EXPECT_EQ(0, r.pool.current_blocks);
    EXPECT_EQ(0, r.pool.current_bytes);
}

TEST(SndMemory, PeakFootprintMovesOnlyWithTheBlockPeak) {
    RegionPool r;
    // 116 bytes with the header take 128, and waste is measured against the 100 bytes asked for,
    // so the header counts as waste: 28.
    void* a = r.alloc(100);  // 2 blocks
    EXPECT_EQ(2 * 64u, r.pool.peak_footprint);
    EXPECT_EQ(2 * 64u - 100u, r.pool.peak_waste);
    snd_memory_free(&r.pool, a, kSndSource, __LINE__);
    // 126 bytes with the header still fit two blocks. The byte peak rises to 110, but the waste
    // stays at 28 although only 18 bytes are wasted now.
    void* b = r.alloc(110);  // more bytes, still 2 blocks (with the header): no new block peak
    EXPECT_EQ(110, r.pool.peak_bytes);
    EXPECT_EQ(2 * 64u - 100u, r.pool.peak_waste);
    // The third block is a new peak: 192 bytes held for 111 asked, so 81 wasted.
    void* c = r.alloc(1);  // 3 blocks now: footprint and waste recomputed
    EXPECT_EQ(3 * 64u, r.pool.peak_footprint);
    EXPECT_EQ(3 * 64u - 111u, r.pool.peak_waste);
    snd_memory_free(&r.pool, b, kSndSource, __LINE__);
    snd_memory_free(&r.pool, c, kSndSource, __LINE__);
}

TEST(SndMemory, HandleModeKeepsBooksOnly) {
    // This pool only records which ranges are taken, and what it returns are handles to records,
    // not addresses to write through.
    SND_MEMPOOL pool;
    // An address range that is never touched (nothing is mapped there).
    const uintptr_t base = 0x10000;
    ASSERT_EQ(1, snd_memory_pool_init_handles(&pool, base, 64 * 1024, 1024));
    EXPECT_EQ(64, pool.block_count);
    void* h1 = snd_memory_alloc(&pool, 3000, kSndSource, __LINE__);  // 3 blocks, no header inside
    // Exactly 1024 bytes fill one block only because no header is added; with one it would take
    // two. The clearing variant must not write either, since a write to this range would fault.
    void* h2 = snd_memory_calloc(&pool, 1024, kSndSource, __LINE__);
    ASSERT_NE(nullptr, h1);
    ASSERT_NE(nullptr, h2);
    EXPECT_EQ(4, pool.current_blocks);
    // 5000 bytes need five blocks of 1024, which with the one of h2 makes six.
    void* h3 = snd_memory_realloc(&pool, h1, 5000, kSndSource, __LINE__);
    EXPECT_EQ(h1, h3);  // the handle stays the same record
    EXPECT_EQ(6, pool.current_blocks);
    snd_memory_free(&pool, h3, kSndSource, __LINE__);
    snd_memory_free(&pool, h2, kSndSource, __LINE__);
    EXPECT_EQ(0, pool.current_blocks);
    snd_memory_pool_reset(&pool);  // gives the map back to the default pool
    EXPECT_EQ(0u, sndtest::PoolBytes());
}

// ---- files --------------------------------------------------------------------------------------------

namespace {

// Stepping by 7 runs through all 256 values before repeating, and i / 256 shifts each further run
// by one: byte 0 is 0 and byte 256 is 1. A read that is off by a whole 256-byte page or a
// 2048-byte block therefore shows up as wrong data.
std::vector<unsigned char> Pattern(size_t n) {
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; i++) v[i] = static_cast<unsigned char>((i * 7 + i / 256) & 0xFF);
    return v;
}

std::string WriteTemp(const std::vector<unsigned char>& bytes, const char* name) {
    std::string path = std::string(ZIBRO_BUILD_DIR) + "/" + name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a test opens the path.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// User callbacks over a memory buffer.
struct UserFile {
    // Borrowed, not owned: the vector must outlive the open file.
    const std::vector<unsigned char>* bytes;
    long pos;
};
// The open callback receives only a name, so the bytes to serve are passed through this global,
// which must be set before a user file is opened.
const std::vector<unsigned char>* g_user_bytes;
void* UserOpen(const char*) { return new UserFile{g_user_bytes, 0}; }
void UserClose(void* h) { delete static_cast<UserFile*>(h); }
int UserRead(void* buf, int size, void* h) {
    UserFile* f = static_cast<UserFile*>(h);
    long n = std::min<long>(size, static_cast<long>(f->bytes->size()) - f->pos);
    // UserSeek does not limit the position, so it can lie past the end and make the remainder
    // negative.
    if (n < 0) n = 0;
    std::memcpy(buf, f->bytes->data() + f->pos, static_cast<size_t>(n));
    f->pos += n;
    return static_cast<int>(n);
}
int UserSeek(void* h, int off, signed char whence) {
    UserFile* f = static_cast<UserFile*>(h);
    f->pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? f->pos + off : static_cast<long>(f->bytes->size()) + off;
    return 0;
}
int UserTell(void* h) { return static_cast<int>(static_cast<UserFile*>(h)->pos); }

// Closes the file when the scope is left, also when an ASSERT returns early from the test.
struct Opened {
    SND_FILE* file;
    ~Opened() { snd_file_close(file); }
};

}  // namespace

TEST(SndFile, EveryKindReadsTheSameThroughAWindow) {
    const std::vector<unsigned char> bytes = Pattern(5000);
    const std::string path = WriteTemp(bytes, "snd_file_window.bin");
    g_user_bytes = &bytes;
    SND_File_SetCallbacks(UserOpen, UserClose, UserRead, UserSeek, UserTell);
    struct Kind {
        const char* name;
        const void* source;
        unsigned mode;
    } kinds[] = {{"stdio", path.c_str(), SND_FILE_STDIO},
                 {"memory", bytes.data(), SND_FILE_MEMORY},
                 {"user", "ignored", SND_FILE_USER},
                 {"buffered", path.c_str(), SND_FILE_BUFFERED}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        // All four kinds get the length, but the memory kind depends on it: a bare pointer has no
        // end, and a length of zero is refused.
        Opened f{snd_file_open(k.source, k.mode, static_cast<int>(bytes.size()))};
        ASSERT_NE(nullptr, f.file);
        EXPECT_EQ(5000, f.file->length);

        // Past the end only the bytes up to the length come back.
        std::vector<unsigned char> buf(6000);
        EXPECT_EQ(5000, snd_file_seek(f.file, 10, SEEK_END));  // clamped to the end
        snd_file_seek(f.file, -100, SEEK_END);
        EXPECT_EQ(100, snd_file_read(buf.data(), 1, 6000, f.file));
        EXPECT_EQ(0, std::memcmp(buf.data(), bytes.data() + 4900, 100));

        // A window of bytes 1000 to 1999.
        snd_file_set_base(f.file, 1000);
        // The limit is inclusive, so 1000 to 1999 is a window of 1000 bytes.
        snd_file_set_limit(f.file, 1999);
        // Seek returns the position in the whole file, 1000, while tell counts from the window's
        // base and gives 0.
        EXPECT_EQ(1000, snd_file_seek(f.file, 0, SEEK_SET));
        EXPECT_EQ(0, snd_file_tell(f.file));
        EXPECT_EQ(1000, snd_file_read(buf.data(), 1, 2000, f.file));
        EXPECT_EQ(0, std::memcmp(buf.data(), bytes.data() + 1000, 1000));
        EXPECT_EQ(0, snd_file_read(buf.data(), 1, 10, f.file));  // the window's end
        // Relative and end seeks stay inside the window.
        snd_file_seek(f.file, 500, SEEK_SET);
        // 500 - 600 would be 100 bytes before the window, so the position stops at its start.
        snd_file_seek(f.file, -600, SEEK_CUR);
        EXPECT_EQ(0, snd_file_tell(f.file));
        snd_file_seek(f.file, -2, SEEK_END);
        EXPECT_EQ(998, snd_file_tell(f.file));
        // Five elements of two bytes are asked for and two bytes are left. The result counts
        // bytes, not elements, or it would be 1.
        EXPECT_EQ(2, snd_file_read(buf.data(), 2, 5, f.file));
        EXPECT_EQ(bytes[1998], buf[0]);
        EXPECT_EQ(1000, snd_file_window_size(f.file));
    }
    // The callbacks serve a vector local to this test, and the next test relies on none being
    // installed.
    SND_File_SetCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST(SndFile, SwappedElementsAndBadOpens) {
    const unsigned char data[] = {0x12, 0x34, 0x01, 0x02, 0x03, 0x04};
    Opened f{snd_file_open(data, SND_FILE_MEMORY | SND_FILE_SWAP, sizeof(data))};
    EXPECT_EQ(0x1234, snd_file_read16(f.file));
    // The element size sets the width of the swap: the four bytes 01 02 03 04 are reversed as one
    // unit, not as two pairs.
    uint32_t word = 0;
    EXPECT_EQ(4, snd_file_read(&word, 4, 1, f.file));
    EXPECT_EQ(0x01020304u, word);
    Opened plain{snd_file_open(data, SND_FILE_MEMORY, sizeof(data))};
    EXPECT_EQ(0x3412, snd_file_read16(plain.file));
    EXPECT_EQ(0x01, snd_file_read8(plain.file));

    EXPECT_EQ(nullptr, snd_file_open(data, SND_FILE_MEMORY, 0));
    EXPECT_EQ(nullptr, snd_file_open(data, SND_FILE_MEMORY, -5));
    EXPECT_EQ(nullptr, snd_file_open(nullptr, SND_FILE_STDIO, 0));
    EXPECT_EQ(nullptr, snd_file_open("/nonexistent/sound.wav", SND_FILE_BUFFERED, 0));
    EXPECT_EQ(nullptr, snd_file_open("x", SND_FILE_USER, 0));  // no callbacks installed
    EXPECT_EQ(-1, snd_file_read(nullptr, 1, 1, f.file));
    EXPECT_EQ(-1, snd_file_seek(nullptr, 0, SEEK_SET));
    EXPECT_EQ(0, snd_file_tell(nullptr));
}

TEST(SndFile, BufferedSeeksInsideTheBlockStayOffDisk) {
    const std::vector<unsigned char> bytes = Pattern(10000);
    const std::string path = WriteTemp(bytes, "snd_file_buffered.bin");
    // A length of zero is accepted for a file on disk, unlike for memory.
    Opened f{snd_file_open(path.c_str(), SND_FILE_BUFFERED, 0)};
    unsigned char b[16];
    snd_file_seek(f.file, 2100, SEEK_SET);  // outside: disk aligned down to 2048
    EXPECT_EQ(2048, std::ftell(f.file->stdio));
    EXPECT_EQ(16, snd_file_read(b, 1, 16, f.file));  // fills the block 2048..4095
    EXPECT_EQ(0, std::memcmp(b, bytes.data() + 2100, 16));
    const long disk = std::ftell(f.file->stdio);
    // 4000 lies within 2048 to 4095, so only the position inside the buffer has to change, and the
    // block must stay marked as filled.
    snd_file_seek(f.file, 4000, SEEK_SET);  // inside the block: no disk access
    EXPECT_EQ(disk, std::ftell(f.file->stdio));
    EXPECT_EQ(0, f.file->buffer_empty);
    EXPECT_EQ(16, snd_file_read(b, 1, 16, f.file));  // runs over the block's end
    EXPECT_EQ(0, std::memcmp(b, bytes.data() + 4000, 16));
    // 100 is outside the held block, so the disk goes to the start of its own block, 0.
    snd_file_seek(f.file, 100, SEEK_SET);
    EXPECT_EQ(0, std::ftell(f.file->stdio));
    std::vector<unsigned char> all(10000);
    snd_file_seek(f.file, 0, SEEK_SET);
    // 10000 bytes are four whole blocks of 2048 and a tail of 1808, so this covers both the direct
    // path and the buffered remainder.
    EXPECT_EQ(10000, snd_file_read(all.data(), 1, 10000, f.file));  // whole blocks go straight through
    EXPECT_EQ(bytes, all);
}

TEST(SndFile, QueuedReadsRunOnTheReaderThreadUntilClose) {
    // Counted before the reader thread can start, as the figure to return to after SND_Close.
    const int before = sndtest::ProcessThreads();
    const std::vector<unsigned char> bytes = Pattern(100000);
    {
        // The inner scope closes the file before SND_Close stops the reader.
        Opened f{snd_file_open(bytes.data(), SND_FILE_MEMORY, static_cast<int>(bytes.size()))};
        snd_file_set_async(f.file, 0);
        ASSERT_TRUE(snd_file_async_running());
        std::vector<unsigned char> out(bytes.size());
        // More requests than the ring holds: the queue waits for room.
        for (int i = 0; i < 100; i++) {
            // A queued read reports the full size when it is queued, and the bytes may arrive
            // later, so out must stay alive and unread until snd_file_wait returns.
            EXPECT_EQ(1000, snd_file_read(out.data() + i * 1000, 1, 1000, f.file));
        }
        // The seek comes after the queued reads but must not disturb them: each still delivers
        // from the position it was queued at.
        EXPECT_EQ(50, snd_file_seek(f.file, 50, SEEK_SET));
        snd_file_wait(f.file);
        EXPECT_EQ(bytes, out);
        EXPECT_EQ(50, snd_file_tell(f.file));
    }
    // SND_Close stops the reader; no thread is left.
    SND_Close();
    EXPECT_FALSE(snd_file_async_running());
    EXPECT_EQ(before, sndtest::ProcessThreadsSettledAt(before));
}
