// Large scratch blocks kept for the next build. A course build fills
// megabytes of scratch (weld keys, split orders, corner lists) and gives it
// all back at its end; the next build (a hole load frees one course and
// builds the next) would otherwise get fresh memory again and pay the
// system for every page of it on first write. Blocks given back here are
// kept, up to a fixed count and size in all, and handed out again to
// requests they hold; beyond the bounds they go back through phFree.
//
// The blocks come from phMalloc, so the memory hooks see every one of them.
// Kept blocks go back through the hooks they came from: before a new pair of
// hooks is installed and at the engine's teardown. Safe to call from any
// thread.
#ifndef PH_CORE_KEPT_BLOCKS_H
#define PH_CORE_KEPT_BLOCKS_H

#include <cstddef>
#include <type_traits>

// At most this many blocks, and this many bytes in all, are kept. Blocks
// below kKeptBlockMinimum bytes are made and freed as they are asked for
// (the system reuses small blocks well by itself).
constexpr int kKeptBlockCount = 24;
constexpr std::size_t kKeptBlockBytes = 32u << 20;
constexpr std::size_t kKeptBlockMinimum = 64u << 10;

// A block of at least `bytes` (16-byte aligned): a kept one that holds it
// (the smallest such), else a new one. `fresh` (when given) tells which.
// Zero bytes gives null.
void* phTakeBlock(std::size_t bytes, bool* fresh = nullptr);
// phTakeBlock for a block about to be filled: a new block has its pages
// mapped for writing at once (see core/phPrefault.h); a kept one has them
// already.
void* phTakeFilledBlock(std::size_t bytes);
// Gives a block of phTakeBlock back to be kept (or freed beyond the
// bounds); null is ignored.
void phGiveBlock(void* block);
// Frees every kept block.
void phReleaseKeptBlocks();
// How many blocks and bytes are kept now.
int phKeptBlockCount();
std::size_t phKeptBytes();

// An array of `count` plain elements in a block of phTakeFilledBlock,
// given back when the array goes.
template <class T>
class phKeptArray {
    static_assert(std::is_trivially_copyable<T>::value, "plain elements only");

public:
    explicit phKeptArray(std::size_t count) : m_data(static_cast<T*>(phTakeFilledBlock(count * sizeof(T)))) {}
    ~phKeptArray() { phGiveBlock(m_data); }
    T* Get() const { return m_data; }
    T& operator[](std::ptrdiff_t i) const { return m_data[i]; }

private:
    phKeptArray(const phKeptArray&) = delete;
    phKeptArray& operator=(const phKeptArray&) = delete;

    T* m_data;
};

#endif
