// Memory pools. Every allocation of the library names a pool (null: the
// default pool) and the caller's source file and line, which are accepted
// and not kept.
//
// A pool draws its memory from callbacks (the default: zeroed system memory),
// from a fixed region cut into equal blocks with a first-fit byte map, or, in
// handle mode, from an external address range of which it only keeps the
// books (the returned handles are separate 16-byte header records). Each pool
// has its own lock: the library allocates from several threads.
#ifndef SND_SYSTEM_MEMORY_H
#define SND_SYSTEM_MEMORY_H

#include <cstdint>
#include <mutex>

#include "snd.h"

struct SND_MEMPOOL {
    unsigned char* block_map = nullptr;  // one byte per block: 0 free, 1 used
    uintptr_t region_base = 0;           // first block
    uint32_t region_length = 0;          // block count x block size
    int block_count = 0;
    int current_blocks = 0, peak_blocks = 0;
    int current_bytes = 0, peak_bytes = 0;
    uint32_t peak_footprint = 0;  // peak blocks x block size
    uint32_t peak_waste = 0;      // peak footprint - peak bytes at that moment
    int handle_mode = 0;
    int block_size = 0;
    SND_ALLOCCALLBACK alloc = nullptr;  // when set, callbacks are the source
    SND_REALLOCCALLBACK realloc = nullptr;
    SND_FREECALLBACK free = nullptr;
    std::recursive_mutex lock;
};

// Size of the header in front of every block handed out (normal mode).
constexpr int SND_MEMORY_HEADER = 16;

void* snd_memory_alloc(SND_MEMPOOL* pool, int size, const char* file, int line);
void* snd_memory_calloc(SND_MEMPOOL* pool, int size, const char* file, int line);
// For a caller that writes every byte it asks for: from the default system
// callbacks the memory is not cleared first (any other source gives what it
// gives, as snd_memory_alloc does).
void* snd_memory_alloc_uncleared(SND_MEMPOOL* pool, int size, const char* file, int line);
void* snd_memory_realloc(SND_MEMPOOL* pool, void* block, int size, const char* file, int line);
void snd_memory_free(SND_MEMPOOL* pool, void* block, const char* file, int line);

// The default pool (what a null pool names).
extern SND_MEMPOOL snd_default_pool;

// Replaces the default pool's source; refused (error 1) while the library
// runs, as the running test that the library's start hands in tells.
int snd_memory_set_system(void* memory, int length, SND_ALLOCCALLBACK alloc, SND_REALLOCCALLBACK realloc,
                          SND_FREECALLBACK free);
void snd_memory_set_running_test(bool (*running)(void));
int snd_memory_pool_init(SND_MEMPOOL* pool, void* memory, int length, int block_size);
int snd_memory_pool_init_handles(SND_MEMPOOL* pool, uintptr_t base, int length, int block_size);
void snd_memory_pool_reset(SND_MEMPOOL* pool);
// Current and peak use of the default pool (either pointer may be null).
void snd_memory_get_stats(int* current, int* peak);

void* snd_mp_alloc(unsigned int size);
void* snd_mp_realloc(void* block, unsigned int size);
void snd_mp_free(void* block);

// Shorthands for the default pool; every file that uses them defines
// `static const char kSndSource[]` with its own name.
#define SND_MEM_ALLOC(size) snd_memory_alloc(nullptr, (size), kSndSource, __LINE__)
#define SND_MEM_CALLOC(size) snd_memory_calloc(nullptr, (size), kSndSource, __LINE__)
#define SND_MEM_ALLOC_UNCLEARED(size) snd_memory_alloc_uncleared(nullptr, (size), kSndSource, __LINE__)
#define SND_MEM_REALLOC(block, size) snd_memory_realloc(nullptr, (block), (size), kSndSource, __LINE__)
#define SND_MEM_FREE(block) snd_memory_free(nullptr, (block), kSndSource, __LINE__)

#endif
