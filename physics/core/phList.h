// phList: the engine's doubly linked list. Its nodes are reference-counted
// phRef objects made by the list's allocator (by default one pool per list
// type), so a node can be kept by address: taking other nodes out never
// moves it.
#ifndef PH_CORE_LIST_H
#define PH_CORE_LIST_H

#include "core/phMemory.h"
#include "core/phRef.h"

#include <utility>

// Block size (KB) of the node pool of phList<T>. A node larger than a block
// gets a block of its own.
template <class T>
struct phListPoolBlockKB {
    static constexpr int value = 4;
};

template <class T>
class phList {
public:
    class phListNode final : public phRef {
    public:
        phListNode* GetNext() const { return m_next; }
        phListNode* GetPrev() const { return m_prev; }
        T& GetInfo() { return m_info; }
        const T& GetInfo() const { return m_info; }
        phMemoryAllocator* GetAllocator() const { return m_allocator; }

    private:
        friend class phList;

        template <class... Args>
        explicit phListNode(phMemoryAllocator* allocator, Args&&... args)
            : m_next(nullptr), m_prev(nullptr), m_allocator(allocator), m_info(std::forward<Args>(args)...) {}
        ~phListNode() override {}

        // The deleting step: destroy the element, then give the node back to
        // the allocator that made it. Nodes are never deleted with `delete`;
        // they go when their last reference is released.
        void Destroy() override {
            phMemoryAllocator* allocator = m_allocator;
            this->~phListNode();
            allocator->free(this);
        }

        phListNode* m_next;
        phListNode* m_prev;
        phMemoryAllocator* m_allocator;
        T m_info;
    };

    // The list type's own pool, made by the first list that needs it and
    // kept for the whole run.
    static phMemoryAllocator* GetStaticAllocator() {
        if (phCoreTornDown()) return phGetDefaultAllocator();
        if (!m_staticAllocator)
            m_staticAllocator =
                phPoolBaseAllocator::Create(static_cast<int>(sizeof(phListNode)), phListPoolBlockKB<T>::value);
        return m_staticAllocator;
    }

    explicit phList(phMemoryAllocator* allocator = nullptr)
        : m_count(0), m_last(nullptr), m_first(nullptr), m_allocator(allocator ? allocator : GetStaticAllocator()) {}
    // A copy holds copies of the elements, on the source's allocator.
    phList(const phList& other) : m_count(0), m_last(nullptr), m_first(nullptr), m_allocator(other.m_allocator) {
        for (phListNode* node = other.m_first; node; node = node->m_next) Append(node->m_info);
    }
    phList& operator=(const phList& other) {
        if (this != &other) {
            RemoveAll();
            for (phListNode* node = other.m_first; node; node = node->m_next) Append(node->m_info);
        }
        return *this;
    }
    ~phList() { RemoveAll(); }

    int GetCount() const { return m_count; }
    phListNode* GetFirst() const { return m_first; }
    phListNode* GetLast() const { return m_last; }
    phMemoryAllocator* GetAllocator() const { return m_allocator; }
    // Only while the list is empty: nodes go back to the allocator that made
    // them, so a list may change allocators between uses.
    void SetAllocator(phMemoryAllocator* allocator) { m_allocator = allocator; }

    // New node at the end (Append) or the head (Addtop), with a copy of the
    // element or a default-constructed one.
    phListNode* Append(const T& element) { return LinkAtEnd(MakeNode(element)); }
    phListNode* Append() { return LinkAtEnd(MakeNode()); }
    phListNode* Addtop(const T& element) { return LinkAtTop(MakeNode(element)); }
    phListNode* Addtop() { return LinkAtTop(MakeNode()); }
    // New node right after `where` (a node of this list).
    phListNode* InsertAfter(phListNode* where, const T& element) { return LinkAfter(where, MakeNode(element)); }

    // Takes a node out: count - 1, unlinked, killed, its links cleared and
    // the list's reference released (which destroys it unless someone else
    // holds it).
    void Remove(phListNode* node) {
        Unlink(node);
        node->Kill();
        node->Release();
    }
    void RemoveAll() {
        while (m_first) Remove(m_first);
    }

    // Takes a node out of the chain without releasing it: the caller now
    // holds the list's reference and may link it back with AppendNode or
    // AddtopNode (of this list or another list of the same allocator).
    void Unlink(phListNode* node) {
        m_count--;
        if (node->m_prev)
            node->m_prev->m_next = node->m_next;
        else
            m_first = node->m_next;
        if (node->m_next)
            node->m_next->m_prev = node->m_prev;
        else
            m_last = node->m_prev;
        node->m_next = nullptr;
        node->m_prev = nullptr;
    }
    phListNode* AppendNode(phListNode* node) { return LinkAtEnd(node); }
    phListNode* AddtopNode(phListNode* node) { return LinkAtTop(node); }
    // Links an unlinked node right after `where`, or at the head when
    // `where` is null (sorted lists move their nodes this way).
    phListNode* InsertNodeAfter(phListNode* where, phListNode* node) {
        return where ? LinkAfter(where, node) : LinkAtTop(node);
    }

private:
    template <class... Args>
    phListNode* MakeNode(Args&&... args) {
        void* memory = m_allocator->malloc(sizeof(phListNode));
        try {
            return new (memory) phListNode(m_allocator, std::forward<Args>(args)...);
        } catch (...) {
            m_allocator->free(memory);
            throw;
        }
    }
    phListNode* LinkAtEnd(phListNode* node) {
        node->m_prev = m_last;
        node->m_next = nullptr;
        if (m_last)
            m_last->m_next = node;
        else
            m_first = node;
        m_last = node;
        m_count++;
        return node;
    }
    phListNode* LinkAtTop(phListNode* node) {
        node->m_next = m_first;
        node->m_prev = nullptr;
        if (m_first)
            m_first->m_prev = node;
        else
            m_last = node;
        m_first = node;
        m_count++;
        return node;
    }
    phListNode* LinkAfter(phListNode* where, phListNode* node) {
        if (where == m_last) return LinkAtEnd(node);
        node->m_prev = where;
        node->m_next = where->m_next;
        where->m_next->m_prev = node;
        where->m_next = node;
        m_count++;
        return node;
    }

    int m_count;
    phListNode* m_last;
    phListNode* m_first;
    phMemoryAllocator* m_allocator;

    static inline phPoolBaseAllocator* m_staticAllocator = nullptr;
};

#endif
