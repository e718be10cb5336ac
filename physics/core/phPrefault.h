// Fresh memory is mapped page by page as it is first written, one fault
// per page; a course build fills megabytes of fresh memory, and on some
// machines (virtual ones above all) those faults cost more than the build's
// own work. Mapping the pages a build is about to write in one call each
// few dozen pages takes most of that cost away. Contents never change; a
// system without the call ignores it.
#ifndef PH_CORE_PREFAULT_H
#define PH_CORE_PREFAULT_H

#include "core/phArray.h"

#include <cstddef>

// Maps the whole pages inside [begin, begin + bytes) for writing; spans
// of a few pages are left to fault as they will.
void phPrefaultForWriting(void* begin, std::size_t bytes);

// The same for `count` elements from `data`.
template <class T>
void phPrefaultArray(T* data, int count) {
    if (count > 0) phPrefaultForWriting(data, static_cast<std::size_t>(count) * sizeof(T));
}

// Keeps the front of a growing array mapped ahead of its writes: a step
// at a time past the highest element reached so far. A kept block used
// before (core/phKeptBlocks.h) is mapped already and is left alone.
class phPrefaultedFront {
public:
    enum { kStepBytes = 64 * 1024 };

    // Element `index` of the array (reachable already) is about to be
    // written.
    template <class T>
    void Reach(phArray<T>& array, int index) {
        char* data = reinterpret_cast<char*>(array.GetData());
        const std::size_t end = (static_cast<std::size_t>(index) + 1) * sizeof(T);
        if (data != m_data) {
            m_data = data;
            m_mapped = 0;
        }
        if (end <= m_mapped || !array.IsFresh()) return;
        const std::size_t capacity = static_cast<std::size_t>(array.GetCapacity()) * sizeof(T);
        std::size_t to = end + kStepBytes;
        if (to > capacity) to = capacity;
        phPrefaultForWriting(data + m_mapped, to - m_mapped);
        m_mapped = to;
    }

private:
    char* m_data = nullptr;
    std::size_t m_mapped = 0;
};

#endif
