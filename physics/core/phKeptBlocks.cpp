#include "core/phKeptBlocks.h"

#include "core/phMemory.h"
#include "core/phPrefault.h"

#include <mutex>

namespace {

// Each block starts with its capacity; the caller's part begins 16 bytes
// in, so it keeps phMalloc's alignment.
constexpr std::size_t kHeader = 16;
// Capacities are rounded up so that the requests of the next build, a few
// faces more or less, fit the blocks of the last.
constexpr std::size_t kGranule = 16u << 10;

struct Kept {
    char* block;  // from phMalloc, header included
    std::size_t capacity;
};

// Constant-initialised: usable before and during static construction.
std::mutex g_lock;
Kept g_kept[kKeptBlockCount];
int g_count = 0;
std::size_t g_bytes = 0;

std::size_t CapacityOf(const void* block) {
    return *reinterpret_cast<const std::size_t*>(static_cast<const char*>(block) - kHeader);
}

// Takes kept entry i out of the list (the caller holds the lock).
Kept TakeOut(int i) {
    const Kept kept = g_kept[i];
    for (int j = i + 1; j < g_count; j++) g_kept[j - 1] = g_kept[j];
    g_count--;
    g_bytes -= kept.capacity;
    return kept;
}

}  // namespace

void* phTakeBlock(std::size_t bytes, bool* fresh) {
    if (fresh) *fresh = false;
    if (bytes == 0) return nullptr;
    if (bytes < kKeptBlockMinimum) {
        char* block = static_cast<char*>(phMalloc(bytes + kHeader));
        *reinterpret_cast<std::size_t*>(block) = bytes;
        if (fresh) *fresh = true;
        return block + kHeader;
    }
    {
        std::lock_guard<std::mutex> hold(g_lock);
        // The smallest kept block that holds the request and is not much
        // larger (a large block stays for a large request).
        int best = -1;
        for (int i = 0; i < g_count; i++) {
            const std::size_t capacity = g_kept[i].capacity;
            if (capacity < bytes || capacity > 2 * bytes + 4 * kGranule) continue;
            if (best < 0 || capacity < g_kept[best].capacity) best = i;
        }
        if (best >= 0) return TakeOut(best).block + kHeader;
    }
    const std::size_t capacity = (bytes + kGranule - 1) / kGranule * kGranule;
    char* block = static_cast<char*>(phMalloc(capacity + kHeader));
    *reinterpret_cast<std::size_t*>(block) = capacity;
    if (fresh) *fresh = true;
    return block + kHeader;
}

void* phTakeFilledBlock(std::size_t bytes) {
    bool fresh;
    void* block = phTakeBlock(bytes, &fresh);
    if (fresh) phPrefaultForWriting(block, bytes);
    return block;
}

void phGiveBlock(void* data) {
    if (!data) return;
    char* block = static_cast<char*>(data) - kHeader;
    const std::size_t capacity = CapacityOf(data);
    char* released[kKeptBlockCount + 1];
    int releasedCount = 0;
    if (capacity < kKeptBlockMinimum || capacity > kKeptBlockBytes || phCoreTornDown()) {
        released[releasedCount++] = block;
    } else {
        std::lock_guard<std::mutex> hold(g_lock);
        // The oldest kept blocks make room.
        while (g_count > 0 && (g_count == kKeptBlockCount || g_bytes + capacity > kKeptBlockBytes))
            released[releasedCount++] = TakeOut(0).block;
        g_kept[g_count++] = Kept{block, capacity};
        g_bytes += capacity;
    }
    for (int i = 0; i < releasedCount; i++) phFree(released[i]);
}

void phReleaseKeptBlocks() {
    for (;;) {
        char* block;
        {
            std::lock_guard<std::mutex> hold(g_lock);
            if (g_count == 0) return;
            block = TakeOut(g_count - 1).block;
        }
        phFree(block);
    }
}

int phKeptBlockCount() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_count;
}

std::size_t phKeptBytes() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_bytes;
}
