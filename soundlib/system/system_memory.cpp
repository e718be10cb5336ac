/*
 * Hands out, resizes and releases memory for pools that take it from one of three sources:
 * allocation callbacks, a caller's region cut into equal blocks, or a handle-mode range whose
 * addresses are only accounted for. A 16-byte record goes with each allocation, and free and
 * realloc rely on it to find the size and run of blocks. Region and handle pools keep a map with
 * one byte per block, searched first fit under the pool's lock. A null pool means the shared
 * default pool, whose source can be swapped only while it holds nothing and the library is not
 * running.
 */
#include "system/system_memory.h"

#include <malloc.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "system/system_error.h"
#include "system/system_string.h"

static const char kSndSource[] = "system_memory";

SND_MEMPOOL snd_default_pool;

// While this is null, the library counts as not running and the memory system may be changed.
static std::atomic<bool (*)(void)> s_library_running{nullptr};

void snd_memory_set_running_test(bool (*running)(void)) { s_library_running.store(running); }

namespace {

// The four words in front of every block (normal mode) or the separate
// record that is the handle (handle mode).
struct BlockHeader {
    uint32_t size;   // requested bytes
    uint32_t count;  // blocks of the region; 0 for callback memory
    uint32_t first;  // first block index
    // Brings the record to 16 bytes, so data behind a 16-byte aligned header is aligned the same
    // way.
    uint32_t spare;
};
static_assert(sizeof(BlockHeader) == SND_MEMORY_HEADER, "block header is 16 bytes");

SND_MEMPOOL* resolve(SND_MEMPOOL* pool) { return pool ? pool : &snd_default_pool; }

// A pool without a region takes its memory from callbacks (the system's
// when none were installed).
bool uses_callbacks(const SND_MEMPOOL* pool) { return pool->alloc || (!pool->block_map && !pool->handle_mode); }

// Bytes are updated before blocks because the waste figure uses the byte peak. With 256-byte
// blocks, a new peak of 3 blocks and a byte peak of 500 give a footprint of 768 and a waste of
// 268. Callback memory passes 0 blocks and so moves only the byte counters.
void count_use(SND_MEMPOOL* pool, int size, int blocks) {
    pool->current_bytes += size;
    if (pool->current_bytes > pool->peak_bytes) pool->peak_bytes = pool->current_bytes;
    pool->current_blocks += blocks;
    if (pool->current_blocks > pool->peak_blocks) {
        pool->peak_blocks = pool->current_blocks;
        pool->peak_footprint = static_cast<uint32_t>(pool->peak_blocks) * static_cast<uint32_t>(pool->block_size);
        pool->peak_waste = pool->peak_footprint - static_cast<uint32_t>(pool->peak_bytes);
    }
}

// The header of a block handed out: in front of it, or the handle itself.
BlockHeader* header_of(const SND_MEMPOOL* pool, void* block) {
    // The answer depends on the pool's mode, so a block must come back to the pool that issued it.
    return pool->handle_mode ? static_cast<BlockHeader*>(block)
                             : reinterpret_cast<BlockHeader*>(static_cast<unsigned char*>(block) - SND_MEMORY_HEADER);
}

// What a caller receives for a header.
void* block_of(const SND_MEMPOOL* pool, BlockHeader* h) {
    return pool->handle_mode ? static_cast<void*>(h) : reinterpret_cast<unsigned char*>(h) + SND_MEMORY_HEADER;
}

// Records a new region block's size, run and use.
void* finish_block(SND_MEMPOOL* pool, BlockHeader* h, int size, int n, int first) {
    h->size = static_cast<uint32_t>(size);
    h->count = static_cast<uint32_t>(n);
    h->first = static_cast<uint32_t>(first);
    h->spare = 0;
    count_use(pool, size, n);
    return block_of(pool, h);
}

// Rounds up to whole blocks, at least one, so an empty request in handle mode still owns a run.
// With 256-byte blocks and the 16-byte header, a request of 240 bytes fills 1 block and one of 241
// needs 2.
int blocks_for(const SND_MEMPOOL* pool, int64_t total) {
    int64_t n = (total + pool->block_size - 1) / pool->block_size;
    return n < 1 ? 1 : static_cast<int>(n);
}

// First fit: the first run of n free blocks, or -1.
int first_fit(const SND_MEMPOOL* pool, int n) {
    int run = 0;
    for (int i = 0; i < pool->block_count; i++) {
        if (pool->block_map[i]) {
            run = 0;
            continue;
        }
        // The run ends at i, so its start is i - n + 1: three free blocks ending at index 5 start
        // at 3.
        if (++run >= n) return i - n + 1;
    }
    return -1;
}

void mark(SND_MEMPOOL* pool, int first, int n, unsigned char used) {
    std::memset(pool->block_map + first, used, static_cast<size_t>(n));
}

bool run_free(const SND_MEMPOOL* pool, int first, int n) {
    // A run reaching past the last block counts as not free, which also keeps the loop inside the
    // map.
    if (first < 0 || first + n > pool->block_count) return false;
    for (int i = first; i < first + n; i++)
        if (pool->block_map[i]) return false;
    return true;
}

}  // namespace

namespace {

// The default system source without its clearing, for callers that write
// every byte themselves.
void* system_alloc_uncleared(unsigned int size) { return std::malloc(size ? size : 1); }

// Whether the pool's blocks come from the default system source, which
// clears them.
bool clears_by_itself(const SND_MEMPOOL* pool) {
    // A null callback and snd_mp_alloc both mean the system source, since a pool reset installs
    // that function explicitly.
    return uses_callbacks(pool) && (!pool->alloc || pool->alloc == snd_mp_alloc);
}

void* alloc_from(SND_MEMPOOL* pool, int size, bool uncleared) {
    // The upper bound keeps size plus the header within an int.
    if (size < 0 || size > INT_MAX - SND_MEMORY_HEADER) return nullptr;
    pool = resolve(pool);
    std::lock_guard<std::recursive_mutex> guard(pool->lock);
    if (uses_callbacks(pool)) {
        SND_ALLOCCALLBACK alloc = pool->alloc ? pool->alloc : snd_mp_alloc;
        // Only the system source can be swapped for its uncleared form; a user's callback is
        // called as it is.
        if (uncleared && alloc == snd_mp_alloc) alloc = system_alloc_uncleared;
        BlockHeader* h = static_cast<BlockHeader*>(alloc(static_cast<unsigned>(size + SND_MEMORY_HEADER)));
        if (!h) return nullptr;
        // A count of 0 marks callback memory, which owns no run in a block map.
        return finish_block(pool, h, size, 0, 0);
    }
    // In handle mode the record lives outside the range, so the whole run belongs to the caller.
    int64_t total = pool->handle_mode ? size : static_cast<int64_t>(size) + SND_MEMORY_HEADER;
    int n = blocks_for(pool, total);
    int first = first_fit(pool, n);
    if (first < 0) return nullptr;
    mark(pool, first, n, 1);
    BlockHeader* h;
    if (pool->handle_mode) {
        // The range of a handle pool is never written here, so the record needs memory of its own.
        // If that fails, the run just marked is given back.
        h = static_cast<BlockHeader*>(SND_MEM_ALLOC(SND_MEMORY_HEADER));
        if (!h) {
            mark(pool, first, n, 0);
            return nullptr;
        }
    } else {
        h = reinterpret_cast<BlockHeader*>(pool->region_base + static_cast<uintptr_t>(first) * pool->block_size);
    }
    return finish_block(pool, h, size, n, first);
}

}  // namespace

void* snd_memory_alloc(SND_MEMPOOL* pool, int size, const char* /*file*/, int /*line*/) {
    return alloc_from(pool, size, false);
}

// The contents are unspecified. The difference from snd_memory_alloc shows only with the system
// source; a region pool returns whatever bytes the block last held in both cases.
void* snd_memory_alloc_uncleared(SND_MEMPOOL* pool, int size, const char* /*file*/, int /*line*/) {
    return alloc_from(pool, size, true);
}

void* snd_memory_calloc(SND_MEMPOOL* pool, int size, const char* file, int line) {
    void* p = snd_memory_alloc(pool, size, file, line);
    // The default system source hands out cleared memory already.
    SND_MEMPOOL* resolved = resolve(pool);
    // Region blocks are reused with old bytes in them, so they are cleared here. A handle is
    // skipped because it points at the 16-byte record itself, and clearing it would wipe the size
    // and run that free needs.
    if (p && !resolved->handle_mode && !clears_by_itself(resolved)) std::memset(p, 0, static_cast<size_t>(size));
    return p;
}

void snd_memory_free(SND_MEMPOOL* pool, void* block, const char* /*file*/, int /*line*/) {
    if (!block) return;
    pool = resolve(pool);
    std::lock_guard<std::recursive_mutex> guard(pool->lock);
    BlockHeader* h = header_of(pool, block);
    pool->current_bytes -= static_cast<int>(h->size);
    pool->current_blocks -= static_cast<int>(h->count);
    if (uses_callbacks(pool)) {
        (pool->free ? pool->free : snd_mp_free)(h);
        return;
    }
    mark(pool, static_cast<int>(h->first), static_cast<int>(h->count), 0);
    // The record goes last, since the line above still reads the run from it.
    if (pool->handle_mode) SND_MEM_FREE(h);
}

// A null block makes this a plain allocation. Size 0 does not free: the caller gets back an empty
// block that must still be released. On failure null is returned and the old block stays valid.
void* snd_memory_realloc(SND_MEMPOOL* pool, void* block, int size, const char* file, int line) {
    if (!block) return snd_memory_alloc(pool, size, file, line);
    if (size < 0 || size > INT_MAX - SND_MEMORY_HEADER) return nullptr;
    pool = resolve(pool);
    std::lock_guard<std::recursive_mutex> guard(pool->lock);
    BlockHeader* h = header_of(pool, block);
    const int old_size = static_cast<int>(h->size);
    const int old_count = static_cast<int>(h->count);
    const int old_first = static_cast<int>(h->first);
    // The old use is taken off first because finish_block adds the new size in full. Growing 100
    // bytes to 150 thus counts 150, not 250, towards the peak; each failure path below puts the
    // old use back.
    pool->current_bytes -= old_size;
    pool->current_blocks -= old_count;
    if (uses_callbacks(pool)) {
        SND_REALLOCCALLBACK re = pool->realloc ? pool->realloc : snd_mp_realloc;
        BlockHeader* nh = static_cast<BlockHeader*>(re(h, static_cast<unsigned>(size + SND_MEMORY_HEADER)));
        if (!nh) {
            // The old block is still there and still counted.
            pool->current_bytes += old_size;
            pool->current_blocks += old_count;
            return nullptr;
        }
        return finish_block(pool, nh, size, 0, 0);
    }
    int64_t total = pool->handle_mode ? size : static_cast<int64_t>(size) + SND_MEMORY_HEADER;
    int n = blocks_for(pool, total);
    // Freeing the old run before the search lets the block grow over itself. A run of 2 blocks at
    // 4 that needs 3 stays in place when block 6 is free, and a shrinking block always stays and
    // gives up its tail.
    mark(pool, old_first, old_count, 0);
    int first = old_first;
    if (run_free(pool, old_first, n)) {
        mark(pool, old_first, n, 1);
    } else {
        first = first_fit(pool, n);
        if (first < 0) {
            // Nothing has been written to the old run yet, so marking it used again restores the
            // block completely.
            mark(pool, old_first, old_count, 1);
            pool->current_bytes += old_size;
            pool->current_blocks += old_count;
            return nullptr;
        }
        mark(pool, first, n, 1);
        if (!pool->handle_mode) {
            BlockHeader* nh =
                reinterpret_cast<BlockHeader*>(pool->region_base + static_cast<uintptr_t>(first) * pool->block_size);
            // The new run can overlap the old one, which was released before the search. The data
            // moves before finish_block writes the new header. In handle mode nothing is copied:
            // the handle keeps its address and only its recorded run changes.
            snd_memmove(reinterpret_cast<unsigned char*>(nh) + SND_MEMORY_HEADER,
                        reinterpret_cast<unsigned char*>(h) + SND_MEMORY_HEADER,
                        static_cast<size_t>(old_size < size ? old_size : size));
            h = nh;
        }
    }
    return finish_block(pool, h, size, n, first);
}

void snd_memory_pool_reset(SND_MEMPOOL* pool) {
    pool = resolve(pool);
    std::lock_guard<std::recursive_mutex> guard(pool->lock);
    // Only a handle pool's map was allocated separately; a region pool's map lies inside the
    // caller's memory. The test must come before handle_mode is cleared below.
    if (pool->handle_mode && pool->block_map) SND_MEM_FREE(pool->block_map);
    pool->block_map = nullptr;
    pool->region_base = 0;
    pool->region_length = 0;
    pool->block_count = 0;
    // The counters drop to zero without visiting blocks still handed out, so a pool should be
    // reset only when none are held.
    pool->current_blocks = pool->peak_blocks = 0;
    pool->current_bytes = pool->peak_bytes = 0;
    pool->peak_footprint = pool->peak_waste = 0;
    pool->alloc = snd_mp_alloc;
    pool->realloc = snd_mp_realloc;
    pool->free = snd_mp_free;
    pool->handle_mode = 0;
}

int snd_memory_pool_init(SND_MEMPOOL* pool, void* memory, int length, int block_size) {
    // Block sizes in multiples of 16 keep every header, and the data behind it, 16-byte aligned.
    if (!pool || !memory || length <= 0 || block_size <= 0 || block_size % 16) {
        snd_error_set(SND_ERR_MEMORY);
        return 0;
    }
    snd_memory_pool_reset(pool);
    std::lock_guard<std::recursive_mutex> guard(pool->lock);
    uintptr_t mem = reinterpret_cast<uintptr_t>(memory);
    uintptr_t aligned = (mem + 15) & ~static_cast<uintptr_t>(15);
    int64_t usable = static_cast<int64_t>(length) - static_cast<int64_t>(aligned - mem);
    usable -= usable % block_size;
    // The map is taken from the front of the region and rounded up to whole blocks. An aligned
    // region of 65536 bytes with 256-byte blocks has 256 blocks; their map takes 256 bytes, or one
    // block, which leaves 255 to hand out.
    int64_t map_blocks = (usable + block_size - 1) / block_size;
    int64_t map_bytes = (map_blocks + block_size - 1) / block_size * block_size;
    usable -= map_bytes;
    if (usable < 0) usable = 0;  // a region too small for its map has no blocks
    int count = static_cast<int>((usable + block_size - 1) / block_size);
    pool->block_size = block_size;
    pool->block_map = reinterpret_cast<unsigned char*>(aligned);
    pool->region_base = aligned + static_cast<uintptr_t>(map_bytes);
    pool->block_count = count;
    pool->region_length = static_cast<uint32_t>(count) * static_cast<uint32_t>(block_size);
    std::memset(pool->block_map, 0, static_cast<size_t>(map_bytes));
    std::memset(reinterpret_cast<void*>(pool->region_base), 0, pool->region_length);
    // The region is the source now, not the callbacks.
    pool->alloc = nullptr;
    pool->realloc = nullptr;
    pool->free = nullptr;
    return 1;
}

// The base is only a number here and is never dereferenced, so neither it nor the block size needs
// any alignment.
int snd_memory_pool_init_handles(SND_MEMPOOL* pool, uintptr_t base, int length, int block_size) {
    if (!pool || length <= 0 || block_size <= 0) {
        snd_error_set(SND_ERR_MEMORY);
        return 0;
    }
    snd_memory_pool_reset(pool);
    std::lock_guard<std::recursive_mutex> guard(pool->lock);
    pool->block_size = block_size;
    int count = (length + block_size - 1) / block_size;
    // The count is cut to a multiple of 4: a length of 1300 with 256-byte blocks gives 6, then 4.
    count -= count % 4;
    pool->block_count = count;
    pool->region_length = static_cast<uint32_t>(count) * static_cast<uint32_t>(block_size);
    pool->block_map = static_cast<unsigned char*>(SND_MEM_CALLOC(count));
    if (!pool->block_map) {
        pool->block_count = 0;
        snd_error_set(SND_ERR_MEMORY);
        return 0;
    }
    pool->region_base = base;
    // Set only once the map exists, because a reset takes this flag as the sign that the map must
    // be freed. After a failed map allocation the pool remains an ordinary callback pool.
    pool->handle_mode = 1;
    pool->alloc = nullptr;
    pool->realloc = nullptr;
    pool->free = nullptr;
    return 1;
}

int snd_memory_set_system(void* memory, int length, SND_ALLOCCALLBACK alloc, SND_REALLOCCALLBACK realloc,
                          SND_FREECALLBACK free) {
    // Loaded once, so the null test and the call use the same pointer.
    bool (*running)(void) = s_library_running.load();
    if (running && running()) {
        snd_error_set(SND_ERR_BUSY);
        return 0;
    }
    if (length < 0 || length % 256) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return 0;
    }
    SND_MEMPOOL* pool = &snd_default_pool;
    // Blocks still held would be given back to the wrong source.
    if (pool->current_bytes != 0 || pool->current_blocks != 0) {
        snd_error_set(SND_ERR_INVALID_PARAM);
        return 0;
    }
    if (length != 0) {
        if (!memory || alloc || realloc || free || length <= 255) {
            snd_error_set(SND_ERR_INVALID_PARAM);
            return 0;
        }
        return snd_memory_pool_init(pool, memory, length, 256);
    }
    // Without a length, either all three callbacks or none are accepted, since a partial set would
    // allocate from one source and free to another. None returns the pool to the system source. A
    // memory pointer with length 0 ends in the error below.
    if (!memory) {
        if (alloc && realloc && free) {
            snd_memory_pool_reset(pool);
            pool->alloc = alloc;
            pool->realloc = realloc;
            pool->free = free;
            return 1;
        }
        if (!alloc && !realloc && !free) {
            snd_memory_pool_reset(pool);
            return 1;
        }
    }
    snd_error_set(SND_ERR_INVALID_PARAM);
    return 0;
}

void snd_memory_get_stats(int* current, int* peak) {
    SND_MEMPOOL* pool = &snd_default_pool;
    std::lock_guard<std::recursive_mutex> guard(pool->lock);
    // A region pool reports whole blocks, headers and rounding included, while a callback pool
    // reports the bytes requested. One 100-byte allocation shows as 256 in a pool of 256-byte
    // blocks and as 100 with callbacks.
    if (pool->block_count) {
        if (current) *current = pool->block_size * pool->current_blocks;
        if (peak) *peak = pool->block_size * pool->peak_blocks;
    } else {
        if (current) *current = pool->current_bytes;
        if (peak) *peak = pool->peak_bytes;
    }
}

// Asking for at least one byte makes null mean failure and never an empty request.
void* snd_mp_alloc(unsigned int size) { return std::calloc(1, size ? size : 1); }

void snd_mp_free(void* block) { std::free(block); }

void* snd_mp_realloc(void* block, unsigned int size) {
    void* fresh = snd_mp_alloc(size);
    if (!fresh) return nullptr;  // the old block stays the caller's
    if (block) {
        // The requested size is not known here, so the block's usable size bounds the copy. When
        // growing, bytes beyond it stay zero from snd_mp_alloc.
        size_t old = malloc_usable_size(block);
        std::memcpy(fresh, block, old < size ? old : size);
        std::free(block);
    }
    return fresh;
}

int SND_SetMemorySystem(void* pool, int poollen, SND_ALLOCCALLBACK useralloc, SND_REALLOCCALLBACK userrealloc,
                        SND_FREECALLBACK userfree) {
    snd_error_clear_on_owner();
    return snd_memory_set_system(pool, poollen, useralloc, userrealloc, userfree);
}

void SND_GetMemoryStats(unsigned int* currentalloced, unsigned int* maxalloced) {
    int current = 0, peak = 0;
    snd_memory_get_stats(&current, &peak);
    if (currentalloced) *currentalloced = static_cast<unsigned>(current);
    if (maxalloced) *maxalloced = static_cast<unsigned>(peak);
}
