// Scratch storage of the mesh operations. Stacks and arrays are the engine's
// own (core/phScratch.h): they start small and grow instead of
// overflowing. This adds the max-heap with 1-based slots that the
// triangulation, the simplification, the degenerate-triangle removal and
// the stitching sweep order their candidates with.
#ifndef PH_MESH_SCRATCH_H
#define PH_MESH_SCRATCH_H

#include "core/phScratch.h"

// A max-heap of (key, value) entries in an array with 1-based slots (the
// parent of slot i is slot i / 2). A pushed entry rises past every parent
// whose key is not greater, so an entry equal to the top becomes the new
// top; a pop moves the last entry down from the top, each time past the
// larger child (the left one on equal keys), while that child's key is
// greater. These tie rules decide which of equal candidates comes first.
template <class Key, class Value>
class phMaxHeap {
public:
    struct Entry {
        Key key;
        Value value;
    };

    explicit phMaxHeap(int initialCapacity = 0) {
        m_entries.Reserve(initialCapacity + 1);
        m_entries.Push(Entry());  // slot 0 is not used
    }

    int GetCount() const { return m_entries.GetCount() - 1; }
    bool IsEmpty() const { return GetCount() == 0; }
    void Flush() { m_entries.Truncate(1); }

    const Key& TopKey() const { return m_entries[1].key; }
    const Value& TopValue() const { return m_entries[1].value; }
    // Entries in array order, i from 1 to GetCount().
    const Entry& At(int i) const { return m_entries[i]; }

    void Push(const Key& key, const Value& value) {
        m_entries.Push(Entry{key, value});
        int i = GetCount();
        while (i > 1 && !(key < m_entries[i / 2].key)) {
            m_entries[i] = m_entries[i / 2];
            i /= 2;
        }
        m_entries[i] = Entry{key, value};
    }

    void Pop() {
        const Entry last = m_entries.Pop();
        const int count = GetCount();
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
    phLocalStack<Entry, 32> m_entries;
};

#endif
