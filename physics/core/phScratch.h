// Scratch storage of the engine's walks and queries. Fixed scratch tables
// never overflow: they start in storage the caller gives (a stack array or
// the world's solver block) and move to the engine heap when they fill.
#ifndef PH_CORE_SCRATCH_H
#define PH_CORE_SCRATCH_H

#include "core/phMemory.h"

#include <cstring>
#include <type_traits>

// A stack (and array) of plain elements over initial storage; it grows by
// doubling onto the engine heap and gives that back when it goes.
template <class T>
class phGrowableStack {
    static_assert(std::is_trivially_copyable<T>::value, "elements are moved as bytes");

public:
    phGrowableStack(T* storage, int capacity) : m_data(storage), m_count(0), m_capacity(capacity), m_owned(false) {}
    ~phGrowableStack() {
        if (m_owned) phFree(m_data);
    }

    int GetCount() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    T* GetData() const { return m_data; }
    T& operator[](int i) { return m_data[i]; }
    const T& operator[](int i) const { return m_data[i]; }

    void Push(const T& value) {
        if (m_count == m_capacity) Grow(m_count + 1);
        m_data[m_count++] = value;
    }
    T Pop() { return m_data[--m_count]; }
    T& Top() { return m_data[m_count - 1]; }
    void Clear() { m_count = 0; }
    // Keeps the first count elements.
    void Truncate(int count) { m_count = count; }
    // Room for `count` elements without further growth.
    void Reserve(int count) {
        if (count > m_capacity) Grow(count);
    }

private:
    phGrowableStack(const phGrowableStack&) = delete;
    phGrowableStack& operator=(const phGrowableStack&) = delete;

    void Grow(int need) {
        int capacity = m_capacity > 0 ? m_capacity : 16;
        while (capacity < need) capacity *= 2;
        T* data = static_cast<T*>(phMalloc(sizeof(T) * static_cast<std::size_t>(capacity)));
        if (m_count > 0) std::memcpy(static_cast<void*>(data), m_data, sizeof(T) * static_cast<std::size_t>(m_count));
        if (m_owned) phFree(m_data);
        m_data = data;
        m_capacity = capacity;
        m_owned = true;
    }

    T* m_data;
    int m_count;
    int m_capacity;
    bool m_owned;
};

// A growable stack with N elements of storage inside itself.
template <class T, int N>
class phLocalStack : public phGrowableStack<T> {
public:
    phLocalStack() : phGrowableStack<T>(m_local, N) {}

private:
    T m_local[N];
};

// An array of exactly `count` elements: inside the object up to N, on the
// engine heap beyond.
template <class T, int N>
class phScratchArray {
    static_assert(std::is_trivially_copyable<T>::value, "plain elements only");

public:
    explicit phScratchArray(int count)
        : m_data(count > N ? static_cast<T*>(phMalloc(sizeof(T) * static_cast<std::size_t>(count))) : m_local) {}
    ~phScratchArray() {
        if (m_data != m_local) phFree(m_data);
    }
    T* Get() { return m_data; }
    T& operator[](int i) { return m_data[i]; }

private:
    phScratchArray(const phScratchArray&) = delete;
    phScratchArray& operator=(const phScratchArray&) = delete;

    T m_local[N];
    T* m_data;
};

#endif
