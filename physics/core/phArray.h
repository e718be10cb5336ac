// phArray: an array of plain elements that grows in steps of a granularity.
// Any index can be used: reaching at or past the capacity first grows the
// array to the next multiple of the granularity above that index.
#ifndef PH_CORE_ARRAY_H
#define PH_CORE_ARRAY_H

#include "core/phKeptBlocks.h"
#include "core/phMemory.h"

#include <cassert>
#include <cstring>
#include <type_traits>

template <class T>
class phArray {
    static_assert(std::is_trivially_copyable<T>::value, "phArray moves its elements as bytes");

public:
    // A kept array takes its storage from the kept blocks
    // (core/phKeptBlocks.h) and gives it back there.
    explicit phArray(int granularity, bool kept = false)
        : m_granularity(granularity > 0 ? granularity : 1),
          m_capacity(0),
          m_array(nullptr),
          m_kept(kept),
          m_fresh(true) {}
    ~phArray() { Free(m_array); }

    int GetGranularity() const { return m_granularity; }
    int GetCapacity() const { return m_capacity; }
    T* GetData() const { return m_array; }
    // False when the storage is a kept block used before, whose pages are
    // mapped already.
    bool IsFresh() const { return m_fresh; }

    T& operator[](int index) {
        assert(index >= 0);
        if (index >= m_capacity) Resize(index);
        return m_array[index];
    }

    // New capacity: the smallest multiple of the granularity above n. The
    // contents up to the smaller of the two capacities are kept; a smaller
    // capacity shrinks the array.
    void Resize(int n) {
        assert(n >= 0);
        long long granularity = m_granularity;
        long long capacity = n + granularity - ((n + granularity) % granularity);
        assert(capacity <= 0x7fffffff);
        const std::size_t bytes = static_cast<std::size_t>(capacity) * sizeof(T);
        bool fresh = true;
        T* storage = static_cast<T*>(m_kept ? phTakeBlock(bytes, &fresh) : phMalloc(bytes));
        int keep = m_capacity < capacity ? m_capacity : static_cast<int>(capacity);
        if (keep > 0) std::memcpy(static_cast<void*>(storage), m_array, static_cast<std::size_t>(keep) * sizeof(T));
        Free(m_array);
        m_array = storage;
        m_capacity = static_cast<int>(capacity);
        m_fresh = fresh;
    }

    // Hands the storage (from phMalloc, or a kept block for a kept array)
    // to the caller; the array is left empty.
    T* Release() {
        T* storage = m_array;
        m_array = nullptr;
        m_capacity = 0;
        m_fresh = true;
        return storage;
    }

private:
    phArray(const phArray&) = delete;
    phArray& operator=(const phArray&) = delete;

    void Free(T* storage) {
        if (m_kept)
            phGiveBlock(storage);
        else
            phFree(storage);
    }

    int m_granularity;
    int m_capacity;
    T* m_array;
    bool m_kept;
    bool m_fresh;
};

#endif
