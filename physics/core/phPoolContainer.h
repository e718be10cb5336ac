// The world's pools: storage of bodies, links, contacts and joints in blocks
// of 64 slots that stay allocated while the world lives. Elements handed
// back wait on a free list and are handed out again first in, first out,
// before any slot that was never used.
#ifndef PH_CORE_POOL_CONTAINER_H
#define PH_CORE_POOL_CONTAINER_H

#include "core/phList.h"

#include <new>

// One block: how many of its slots were handed out, and the 64 slots, each
// constructed when the block is made and destroyed with it.
template <class T>
class phPool {
public:
    enum { kSlots = 64 };

    phPool() : m_count(0) {
        for (int i = 0; i < kSlots; i++) new (&m_slots[i]) Slot();
    }
    ~phPool() {
        for (int i = 0; i < kSlots; i++) Get(i)->~T();
    }

    T* Get(int i) { return reinterpret_cast<T*>(&m_slots[i]); }

    int m_count;

private:
    phPool(const phPool&) = delete;
    phPool& operator=(const phPool&) = delete;

    // Constructing a slot constructs its element.
    struct alignas(T) Slot {
        Slot() { new (m_bytes) T(); }
        unsigned char m_bytes[sizeof(T)];
    };
    Slot m_slots[kSlots];
};

template <class T>
class phPoolContainer {
public:
    // A new container holds its first block at once.
    phPoolContainer() { m_blocks.Append(); }
    // The free list goes first, then each block with its 64 elements.
    ~phPoolContainer() {
        m_free.RemoveAll();
        m_blocks.RemoveAll();
    }

    T* GetElement() {
        if (typename phList<T*>::phListNode* node = m_free.GetFirst()) {
            T* element = node->GetInfo();
            m_free.Remove(node);
            return element;
        }
        phPool<T>* block = &m_blocks.GetLast()->GetInfo();
        if (block->m_count == phPool<T>::kSlots) block = &m_blocks.Append()->GetInfo();
        return block->Get(block->m_count++);
    }
    // The element waits at the end of the free list.
    void Release(T* element) { m_free.Append(element); }

    int GetBlockCount() const { return m_blocks.GetCount(); }
    int GetFreeCount() const { return m_free.GetCount(); }

private:
    phPoolContainer(const phPoolContainer&) = delete;
    phPoolContainer& operator=(const phPoolContainer&) = delete;

    phList<phPool<T>> m_blocks;
    phList<T*> m_free;
};

#endif
