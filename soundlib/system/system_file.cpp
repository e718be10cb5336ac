/*
 * Reads stdio, buffered, memory and callback files through one handle, with a window of base and
 * limit laid over each. snd_file_read and snd_file_seek fit the request to the window. They then
 * wait for pending work and act at once, or queue a Request for the one reader thread, which uses
 * the same raw_read and raw_seek. caller_position is where the caller will be once the queue has
 * run, while position is where the raw functions really stand. Queueing raises the file's pending
 * count and completion lowers it, which is what snd_file_wait and snd_file_close wait for.
 */
#include "system/system_file.h"

#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

#include "system/system_error.h"
#include "system/system_memory.h"
#include "system/system_thread.h"

static const char kSndSource[] = "system_file";

// ---- user file callbacks ------------------------------------------------------------------
static SND_OPENCALLBACK s_user_open;
static SND_CLOSECALLBACK s_user_close;
static SND_READCALLBACK s_user_read;
static SND_SEEKCALLBACK s_user_seek;
static SND_TELLCALLBACK s_user_tell;

// Reading and seeking need the full set, so a partly filled one counts as none.
int snd_file_user_callbacks_set(void) {
    return s_user_open && s_user_close && s_user_read && s_user_seek && s_user_tell;
}

// Handles keep no callbacks of their own, so a change also applies to user files that are already
// open.
int SND_File_SetCallbacks(SND_OPENCALLBACK useropen, SND_CLOSECALLBACK userclose, SND_READCALLBACK userread,
                          SND_SEEKCALLBACK userseek, SND_TELLCALLBACK usertell) {
    snd_error_clear_on_owner();
    s_user_open = useropen;
    s_user_close = userclose;
    s_user_read = userread;
    s_user_seek = userseek;
    s_user_tell = usertell;
    return 1;
}

// ---- the asynchronous request ring -----------------------------------------------------------
namespace {

// A power of two, so that the slot numbers run on without a jump when the unsigned counters wrap.
constexpr int kRingSlots = 64;

struct Request {
    int type;  // 0 read, 1 seek, -1 cancelled
    SND_FILE* file;
    void* buffer;
    int size;
    int count;
    int offset;
    int whence;
    // Set while the reader works on the request without the lock; snd_file_cancel leaves such a
    // request alone.
    bool in_progress;
};

// The mutex guards all the other fields. The counters only go up, and their difference is the
// number of requests outstanding: read 67 and write 70 means three, in slots 3, 4 and 5. Equal
// counters mean an empty ring.
struct AsyncReader {
    std::mutex mutex;
    std::condition_variable wake;  // requests queued or shutdown asked
    std::condition_variable room;  // a slot became free
    Request ring[kRingSlots];
    unsigned read_counter = 0;
    unsigned write_counter = 0;
    bool running = false;
    SND_THREAD* thread = nullptr;
};

AsyncReader s_async;

}  // namespace

static int raw_read(void* buffer, int size, int count, SND_FILE* file);
static int raw_seek(SND_FILE* file, int offset, int whence);

static int async_thread(void*) {
    std::unique_lock<std::mutex> lock(s_async.mutex);
    for (;;) {
        s_async.wake.wait(lock, [] { return !s_async.running || s_async.read_counter != s_async.write_counter; });
        // On shutdown the queue is still worked off, so that no file is left
        // with requests that never complete.
        if (s_async.read_counter == s_async.write_counter) break;
        // The reference stays good while the lock is released, because read_counter moves on only
        // after the work and no writer can take the slot before that.
        Request& r = s_async.ring[s_async.read_counter % kRingSlots];
        r.in_progress = true;
        // Works from a copy, so that callers can queue and cancel during a slow disk access.
        Request job = r;
        lock.unlock();
        if (job.type == 0)
            raw_read(job.buffer, job.size, job.count, job.file);
        else if (job.type == 1)
            raw_seek(job.file, job.offset, job.whence);
        lock.lock();
        r.in_progress = false;
        s_async.read_counter++;
        // The last use of the file in this pass: once pending reaches 0, a waiting snd_file_close
        // may free it. A cancelled request does no work but is counted down here too.
        job.file->pending.fetch_sub(1);
        s_async.room.notify_all();
    }
    return 0;
}

static void async_queue(const Request& request) {
    std::unique_lock<std::mutex> lock(s_async.mutex);
    // At most 64 requests are outstanding: a full ring waits for the reader.
    s_async.room.wait(lock, [] { return s_async.write_counter - s_async.read_counter < kRingSlots; });
    s_async.ring[s_async.write_counter % kRingSlots] = request;
    // Raised before the lock is released, so the reader cannot count a request down before it was
    // counted up.
    request.file->pending.fetch_add(1);
    s_async.write_counter++;
    s_async.wake.notify_one();
}

// The reader thread is made on first use and serves all files. Going back to synchronous does not
// wait here; the next read or seek does.
void snd_file_set_async(SND_FILE* file, int synchronous) {
    if (!file) return;
    file->synchronous.store(synchronous);
    if (synchronous == 0) {
        std::lock_guard<std::mutex> lock(s_async.mutex);
        if (!s_async.thread) {
            // Must be set before the new thread gets the mutex, or it would find an empty queue
            // with shutdown asked and leave at once.
            s_async.running = true;
            s_async.thread = snd_thread_create("SoundLib async FILE thread", async_thread, nullptr, 0, 4096);
            if (!s_async.thread) {
                s_async.running = false;
                file->synchronous.store(1);  // no reader: stay synchronous
            }
        }
    }
}

// Only marks the requests, since the ring is worked off in order; the reader still passes over
// them and lowers pending. One already in progress runs to its end, so wait for the file before
// freeing its buffer.
void snd_file_cancel(SND_FILE* file) {
    if (!file) return;
    std::lock_guard<std::mutex> lock(s_async.mutex);
    for (unsigned c = s_async.read_counter; c != s_async.write_counter; c++) {
        Request& r = s_async.ring[c % kRingSlots];
        if (r.file == file && !r.in_progress) r.type = -1;
    }
}

// Looks every 10 ms. Only the reader thread lowers the count, so it must be running when requests
// are pending.
void snd_file_wait(SND_FILE* file) {
    if (!file) return;
    while (file->pending.load() > 0) snd_sleep(10);
}

void snd_file_async_shutdown(void) {
    SND_THREAD* thread;
    {
        std::lock_guard<std::mutex> lock(s_async.mutex);
        thread = s_async.thread;
        if (!thread) return;
        s_async.running = false;
        s_async.wake.notify_all();
    }
    // Called without the mutex, because the thread needs it to work off the queue and leave its
    // loop.
    snd_thread_terminate(thread);
    std::lock_guard<std::mutex> lock(s_async.mutex);
    s_async.thread = nullptr;
}

int snd_file_async_running(void) {
    std::lock_guard<std::mutex> lock(s_async.mutex);
    return s_async.thread != nullptr;
}

// ---- open and close ----------------------------------------------------------------------------
static int stdio_length(FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) return -1;
    long n = std::ftell(f);
    if (std::fseek(f, 0, SEEK_SET) != 0) return -1;
    // Positions and lengths are ints throughout, so a longer file is refused here and fails to
    // open.
    return (n < 0 || n > INT_MAX) ? -1 : static_cast<int>(n);
}

// The kind in mode decides what name is: a path, a memory block of length bytes, or a name for the
// user's open callback. Null is returned on failure, with everything taken so far released.
SND_FILE* snd_file_open(const void* name, unsigned int mode, int length) {
    if (!name) return nullptr;
    void* mem = SND_MEM_CALLOC(static_cast<int>(sizeof(SND_FILE)));
    if (!mem) {
        snd_error_set(SND_ERR_MEMORY);
        return nullptr;
    }
    SND_FILE* f = new (mem) SND_FILE();
    f->mode = mode;
    // A new file is synchronous until snd_file_set_async is called, and a limit of -1 means that
    // the window has no end of its own.
    f->synchronous.store(1);
    f->pending.store(0);
    f->limit = -1;
    bool ok = true;
    switch (mode & SND_FILE_KIND_MASK) {
        case SND_FILE_STDIO:
        case SND_FILE_BUFFERED:
            f->stdio = std::fopen(static_cast<const char*>(name), "rb");
            if (!f->stdio) {
                ok = false;
                break;
            }
            f->length = stdio_length(f->stdio);
            if (f->length < 0) {
                ok = false;
                break;
            }
            if ((mode & SND_FILE_KIND_MASK) == SND_FILE_BUFFERED) {
                f->data = static_cast<unsigned char*>(SND_MEM_ALLOC(SND_FILE_BUFFER_BYTES));
                if (!f->data) {
                    snd_error_set(SND_ERR_MEMORY);
                    ok = false;
                    break;
                }
                f->buffer_empty = 1;
            }
            break;
        case SND_FILE_MEMORY:
            if (length <= 0) {
                ok = false;
                break;
            }
            // The memory is borrowed, not copied: it must outlive the handle, and closing does not
            // free it.
            f->data = static_cast<unsigned char*>(const_cast<void*>(name));
            f->length = length;
            break;
        case SND_FILE_USER: {
            f->user_handle = s_user_open ? s_user_open(static_cast<const char*>(name)) : nullptr;
            if (!f->user_handle) {
                ok = false;
                break;
            }
            int len = -1;
            // The length is found by seeking to the end. Without both callbacks it stays -1, and
            // the open fails below.
            if (s_user_seek && s_user_tell) {
                s_user_seek(f->user_handle, 0, SEEK_END);
                len = s_user_tell(f->user_handle);
                s_user_seek(f->user_handle, 0, SEEK_SET);
            }
            if (len < 0) {
                if (s_user_close) s_user_close(f->user_handle);
                f->user_handle = nullptr;
                ok = false;
                break;
            }
            f->length = len;
            break;
        }
        default: break;
    }
    if (!ok) {
        if (f->stdio) std::fclose(f->stdio);
        // Only a buffered file owns its data; for a memory file they are the caller's.
        if ((mode & SND_FILE_KIND_MASK) == SND_FILE_BUFFERED && f->data) SND_MEM_FREE(f->data);
        f->~SND_FILE();
        SND_MEM_FREE(mem);
        return nullptr;
    }
    return f;
}

void snd_file_close(SND_FILE* file) {
    if (!file) return;
    // Queued requests hold a pointer to this file, so it may be freed only after the last one.
    // Calling snd_file_cancel first shortens the wait.
    snd_file_wait(file);
    switch (file->mode & SND_FILE_KIND_MASK) {
        case SND_FILE_USER:
            if (snd_file_user_callbacks_set() && file->user_handle) s_user_close(file->user_handle);
            break;
        case SND_FILE_BUFFERED:
            if (file->stdio) std::fclose(file->stdio);
            SND_MEM_FREE(file->data);
            break;
        case SND_FILE_STDIO:
            if (file->stdio) std::fclose(file->stdio);
            break;
        default: break;
    }
    file->~SND_FILE();
    SND_MEM_FREE(file);
}

// ---- reading ---------------------------------------------------------------------------------------
static void swap_elements(void* buffer, int size, int bytes) {
    // Turns each element round in place: for size 4, the bytes 1 2 3 4 become 4 3 2 1. Other sizes
    // stay as they are, and so does an incomplete element at the end.
    unsigned char* p = static_cast<unsigned char*>(buffer);
    if (size == 2) {
        for (int i = 0; i + 1 < bytes; i += 2) {
            unsigned char t = p[i];
            p[i] = p[i + 1];
            p[i + 1] = t;
        }
    } else if (size == 4) {
        for (int i = 0; i + 3 < bytes; i += 4) {
            unsigned char a = p[i], b = p[i + 1];
            p[i] = p[i + 3];
            p[i + 1] = p[i + 2];
            p[i + 2] = b;
            p[i + 3] = a;
        }
    }
}

// Returns the bytes delivered, which may be fewer than asked at the end of the file, or -1 when
// there were none at all.
static int buffered_read(unsigned char* out, int n, SND_FILE* f) {
    int done = 0;
    while (done < n) {
        int remaining = n - done;
        // The direct way is open only at a block boundary with nothing loaded, otherwise bytes
        // waiting in the buffer would be passed over.
        if (remaining >= SND_FILE_BUFFER_BYTES && f->buffer_offset == 0 && f->buffer_empty) {
            // Whole blocks go straight into the caller's buffer.
            int want = remaining - remaining % SND_FILE_BUFFER_BYTES;
            size_t got = std::fread(out + done, 1, static_cast<size_t>(want), f->stdio);
            if (got == 0) return done ? done : -1;
            done += static_cast<int>(got);
            f->position += static_cast<int>(got);
            if (static_cast<int>(got) < want) return done;
            continue;
        }
        // buffer_offset may already be above 0 here: raw_seek leaves it pointing into a block that
        // is not loaded yet.
        if (f->buffer_empty) {
            size_t got = std::fread(f->data, 1, SND_FILE_BUFFER_BYTES, f->stdio);
            f->buffer_valid = static_cast<int>(got);
            f->buffer_empty = 0;
        }
        // If a block were 2048 bytes and the offset 904, a read of 2000 would take 1144 bytes here
        // and 856 from the next block. The last block of a file may be only partly valid, so that
        // bounds the copy as well.
        int avail = f->buffer_valid - f->buffer_offset;
        int take =
            remaining < SND_FILE_BUFFER_BYTES - f->buffer_offset ? remaining : SND_FILE_BUFFER_BYTES - f->buffer_offset;
        if (take > avail) take = avail;
        if (take <= 0) return done ? done : -1;
        std::memcpy(out + done, f->data + f->buffer_offset, static_cast<size_t>(take));
        done += take;
        f->position += take;
        f->buffer_offset += take;
        // A used-up block is marked empty and not reloaded at once, which also opens the direct
        // way for the rest of a large read.
        if (f->buffer_offset >= SND_FILE_BUFFER_BYTES) {
            f->buffer_offset = 0;
            f->buffer_empty = 1;
        }
    }
    return done;
}

static int raw_read(void* buffer, int size, int count, SND_FILE* f) {
    int64_t want = static_cast<int64_t>(size) * count;
    int n = want > INT_MAX ? INT_MAX : static_cast<int>(want);
    int result = 0;
    switch (f->mode & SND_FILE_KIND_MASK) {
        case SND_FILE_MEMORY: {
            // A position past the end would make this negative; it then counts as nothing to read.
            int left = f->length - f->position;
            if (n > left) n = left < 0 ? 0 : left;
            std::memcpy(buffer, f->data + f->position, static_cast<size_t>(n));
            f->position += n;
            result = n;
            break;
        }
        case SND_FILE_STDIO: {
            size_t got = std::fread(buffer, 1, static_cast<size_t>(n), f->stdio);
            f->position += static_cast<int>(got);
            result = static_cast<int>(got);
            break;
        }
        case SND_FILE_USER:
            result = snd_file_user_callbacks_set() ? s_user_read(buffer, n, f->user_handle) : 0;
            // The position follows what was really read.
            if (result > 0) f->position += result;
            break;
        case SND_FILE_BUFFERED: {
            // Cutting the request to the file's length makes a read at the end give 0 and not the
            // -1 of buffered_read.
            int left = f->length - f->position;
            if (n > left) n = left < 0 ? 0 : left;
            result = n ? buffered_read(static_cast<unsigned char*>(buffer), n, f) : 0;
            break;
        }
        default: break;
    }
    if (result > 0 && (f->mode & SND_FILE_SWAP)) swap_elements(buffer, size, result);
    // Tells about the last read alone; the next one that does not fail clears it.
    f->error = result < 0 ? 1 : 0;
    return result;
}

// Returns bytes, not elements, and -1 for a null argument or a failed read. A size of 0 counts as
// 1.
int snd_file_read(void* buffer, int size, int count, SND_FILE* file) {
    if (!buffer || !file) return -1;
    if (size < 0 || count < 0) return 0;
    if (size == 0) size = 1;
    if (file->limit >= 0) {
        int64_t end = static_cast<int64_t>(file->caller_position) + static_cast<int64_t>(count) * size;
        // The limit is the last byte still inside. With limit 99, position 90 and 5 elements of 4
        // bytes, the end would be 110, so room is 10 and the count drops to 2 whole elements.
        if (end > static_cast<int64_t>(file->limit) + 1) {
            int64_t room = static_cast<int64_t>(file->limit) - file->caller_position + 1;
            count = room > 0 ? static_cast<int>(room / size) : 0;
        }
    }
    if (static_cast<int64_t>(size) * count > INT_MAX) count = INT_MAX / size;
    int result;
    if (file->synchronous.load()) {
        // Requests queued while the file was asynchronous must finish first, or they would move
        // the position under this read.
        snd_file_wait(file);
        result = raw_read(buffer, size, count, file);
    } else {
        Request r = {0, file, buffer, size, count, 0, 0, false};
        async_queue(r);
        // Reports the full amount although nothing has been read yet. The buffer must stay valid
        // until the file's pending count is back at 0.
        result = size * count;
    }
    if (result >= 0) file->caller_position += result;
    return result;
}

// A failed read leaves the 0 set here, so the caller cannot tell it from a stored zero.
int snd_file_read16(SND_FILE* file) {
    if (!file) return 0;
    uint16_t v = 0;
    snd_file_read(&v, 2, 1, file);
    return v;
}

int snd_file_read8(SND_FILE* file) {
    if (!file) return 0;
    unsigned char v = 0;
    snd_file_read(&v, 1, 1, file);
    return v;
}

// Zero bytes succeed without touching the file, so the buffer may then be null.
int snd_file_read_exact(SND_FILE* file, void* buffer, int bytes) {
    if (bytes == 0) return 1;
    return snd_file_read(buffer, 1, bytes, file) == bytes;
}

// ---- seeking -------------------------------------------------------------------------------------
static int seek_target(const SND_FILE* f, int64_t offset, int whence, int from) {
    // Keeps the result between 0 and the file's length: in a file of 1000 bytes, 100 before the
    // end is 900, and 100 past 950 stops at 1000.
    int64_t t = whence == SEEK_SET ? offset : whence == SEEK_CUR ? from + offset : f->length + offset;
    if (t < 0) t = 0;
    if (t > f->length) t = f->length;
    return static_cast<int>(t);
}

// Success is 0 for some kinds and the new position for others, so callers may test only for a
// negative result.
static int raw_seek(SND_FILE* f, int offset, int whence) {
    if (!f || whence < 0 || whence > 2) return -1;
    switch (f->mode & SND_FILE_KIND_MASK) {
        case SND_FILE_MEMORY: f->position = seek_target(f, offset, whence, f->position); return f->position;
        case SND_FILE_STDIO: {
            // Seek to the clamped target, so that the stream and the position agree.
            int target = seek_target(f, offset, whence, f->position);
            if (std::fseek(f->stdio, target, SEEK_SET) != 0) return -1;
            f->position = target;
            return 0;
        }
        case SND_FILE_USER: {
            if (!snd_file_user_callbacks_set()) return 0;
            int target = seek_target(f, offset, whence, f->position);
            int r = s_user_seek(f->user_handle, target, SEEK_SET);
            // The position moves only if the callback accepted the seek, so the two stay together.
            if (r >= 0) f->position = target;
            return r;
        }
        case SND_FILE_BUFFERED: {
            int target = seek_target(f, offset, whence, f->position);
            // position - buffer_offset is the start of the block, so this is the target counted
            // from there. At position 5000 with offset 904, target 4500 gives 404 and stays inside
            // the block.
            int in_buffer = target - f->position + f->buffer_offset;
            if (in_buffer >= 0 && in_buffer < SND_FILE_BUFFER_BYTES) {
                // Inside the block the buffer covers: no disk access.
                f->buffer_offset = in_buffer;
                f->position = target;
                return target;
            }
            // Blocks start at multiples of their size. With 2048 bytes a block, target 5000 sends
            // the stream to 4096 and sets the offset to 904; the block itself is loaded by the
            // next buffered_read.
            int aligned = target - target % SND_FILE_BUFFER_BYTES;
            if (std::fseek(f->stdio, aligned, SEEK_SET) != 0) return -1;
            f->position = target;
            f->buffer_empty = 1;
            f->buffer_offset = target % SND_FILE_BUFFER_BYTES;
            return target;
        }
        default: return 0;
    }
}

int snd_file_seek(SND_FILE* file, int offset, int whence) {
    if (!file) return -1;
    if (whence < 0 || whence > 2) return -1;
    // Everything is turned into an absolute target inside the window: the
    // base below, the byte after the limit above.
    int64_t target;
    // With base 100 and limit 199, offset 20 from the start is byte 120, and -10 from the end is
    // byte 190. A relative seek counts from caller_position, because position may lag behind the
    // queue.
    if (whence == SEEK_SET)
        target = static_cast<int64_t>(offset) + file->base;
    else if (whence == SEEK_CUR)
        target = static_cast<int64_t>(file->caller_position) + offset;
    else
        target = static_cast<int64_t>(file->limit >= 0 ? file->limit + 1 : file->length) + offset;
    if (file->limit >= 0 && target > static_cast<int64_t>(file->limit) + 1)
        target = static_cast<int64_t>(file->limit) + 1;
    if (target < file->base) target = file->base;
    if (target > INT_MAX) target = INT_MAX;
    if (file->synchronous.load()) {
        snd_file_wait(file);
        if (raw_seek(file, static_cast<int>(target), SEEK_SET) < 0) return -1;
        // Taken from the file, since raw_seek may have stopped at its end. The value returned
        // counts from the start of the file, while snd_file_tell counts from the base.
        file->caller_position = file->position;
        return file->caller_position;
    }
    Request r = {1, file, nullptr, 0, 0, static_cast<int>(target), SEEK_SET, false};
    async_queue(r);
    // The seek has not run yet, so its result is worked out with the same clamping that raw_seek
    // will use.
    file->caller_position = seek_target(file, target, SEEK_SET, 0);
    return file->caller_position;
}

// Counts from the window's base. For an asynchronous file this is the place the caller has asked
// for, which the reader may not have reached.
int snd_file_tell(SND_FILE* file) {
    if (!file) return 0;
    if (!file->synchronous.load()) return file->caller_position - file->base;
    switch (file->mode & SND_FILE_KIND_MASK) {
        case SND_FILE_MEMORY:
        case SND_FILE_BUFFERED: return file->position - file->base;
        case SND_FILE_STDIO: {
            long p = std::ftell(file->stdio);
            return p < 0 ? -1 : static_cast<int>(p) - file->base;
        }
        case SND_FILE_USER: return snd_file_user_callbacks_set() ? s_user_tell(file->user_handle) - file->base : 0;
        default: return 0;
    }
}

// Changes the window alone; the file stays where it stands until the next seek.
void snd_file_set_base(SND_FILE* file, int base) {
    if (file) file->base = base;
}

// The byte given still belongs to the window. A negative value takes the limit away.
void snd_file_set_limit(SND_FILE* file, int last_byte) {
    if (file) file->limit = last_byte;
}

// In a file of 1000 bytes, base 100 and limit 199 give 100. A limit past the end of the file does
// not count, and a base past the end gives 0.
int snd_file_window_size(SND_FILE* file) {
    if (!file) return 0;
    int end = file->length;
    if (file->limit >= 0 && file->limit + 1 < end) end = file->limit + 1;
    int size = end - file->base;
    return size < 0 ? 0 : size;
}
