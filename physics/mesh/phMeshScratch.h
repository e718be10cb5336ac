// Scratch storage of the mesh operations: a growable array and a max-heap
// with 1-based slots, both on engine memory (phMalloc). They start at the
// room an operation expects and grow when a mesh needs more, so no stack,
// list or heap of a mesh walk is ever written past its end.
#ifndef PH_MESH_SCRATCH_H
#define PH_MESH_SCRATCH_H

#include "core/phMemory.h"

#include <cstring>
#include <type_traits>

template <class T> class phScratchArray {
    static_assert(std::is_trivially_copyable<T>::value, "scratch arrays move their elements as bytes");

public:
    explicit phScratchArray(int initialCapacity = 16) : m_count(0), m_capacity(0), m_data(nullptr) {
        Reserve(initialCapacity > 0 ? initialCapacity : 16);
    }
    ~phScratchArray() { phFree(m_data); }

    int GetCount() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    T* GetData() const { return m_data; }
    T& operator[](int i) { return m_data[i]; }
    const T& operator[](int i) const { return m_data[i]; }

    void Push(const T& value) {
        if (m_count == m_capacity) Reserve(m_capacity * 2);
        m_data[m_count++] = value;
    }
    T Pop() { return m_data[--m_count]; }
    void Clear() { m_count = 0; }
    // Makes the array hold n elements (new ones are not initialised).
    void Resize(int n) {
        if (n > m_capacity) Reserve(n > 2 * m_capacity ? n : 2 * m_capacity);
        m_count = n;
    }
    void Reserve(int capacity) {
        if (capacity <= m_capacity) return;
        T* storage = static_cast<T*>(phMalloc(static_cast<std::size_t>(capacity) * sizeof(T)));
        if (m_count) std::memcpy(static_cast<void*>(storage), m_data, static_cast<std::size_t>(m_count) * sizeof(T));
        phFree(m_data);
        m_data = storage;
        m_capacity = capacity;
    }

private:
    phScratchArray(const phScratchArray&) = delete;
    phScratchArray& operator=(const phScratchArray&) = delete;

    int m_count;
    int m_capacity;
    T* m_data;
};

// A max-heap of (key, value) entries in an array with 1-based slots (the
// parent of slot i is slot i / 2). A pushed entry rises past every parent
// whose key is not greater, so an entry equal to the top becomes the new
// top; a pop moves the last entry down from the top, each time past the
// larger child (the left one on equal keys), while that child's key is
// greater. These tie rules decide which of equal candidates comes first.
template <class Key, class Value> class phMaxHeap {
public:
    struct Entry {
        Key key;
        Value value;
    };

    explicit phMaxHeap(int initialCapacity = 64) : m_entries(initialCapacity + 1) { m_entries.Resize(1); }

    int GetCount() const { return m_entries.GetCount() - 1; }
    bool IsEmpty() const { return GetCount() == 0; }
    void Flush() { m_entries.Resize(1); }

    const Key& TopKey() const { return m_entries[1].key; }
    const Value& TopValue() const { return m_entries[1].value; }
    // Entries in array order, i from 1 to GetCount().
    const Entry& At(int i) const { return m_entries[i]; }

    void Push(const Key& key, const Value& value) {
        m_entries.Resize(m_entries.GetCount() + 1);
        int i = GetCount();
        while (i > 1 && !(key < m_entries[i / 2].key)) {
            m_entries[i] = m_entries[i / 2];
            i /= 2;
        }
        m_entries[i].key = key;
        m_entries[i].value = value;
    }

    void Pop() {
        int count = GetCount();
        Entry last = m_entries[count];
        m_entries.Resize(count);
        count--;
        if (count == 0) return;
        int i = 1;
        for (;;) {
            int child = 2 * i;
            if (child > count) break;
            if (child + 1 <= count && m_entries[child].key < m_entries[child + 1].key) child++;
            if (!(last.key < m_entries[child].key)) break;
            m_entries[i] = m_entries[child];
            i = child;
        }
        m_entries[i] = last;
    }

private:
    phScratchArray<Entry> m_entries;  // slot 0 unused
};

#endif
