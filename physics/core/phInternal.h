// The engine's two process-wide registries behind phRef: the name registry
// (name id to text) and the cache of released object memory (by size). Both
// are made on first use and torn down at exit (see phCoreLifetime).
#ifndef PH_CORE_INTERNAL_H
#define PH_CORE_INTERNAL_H

#include "core/phList.h"
#include "core/phTree.h"

#include <new>
#include <utility>

// Process-wide state built in place on first use. The holder itself needs no
// construction (it is valid before any static constructor runs) and has no
// destructor: the state goes when the engine's teardown destroys it.
template <class T>
class phLazyInstance {
public:
    constexpr phLazyInstance() : m_storage(), m_object(nullptr) {}

    template <class... Args>
    T& Get(Args&&... args) {
        if (!m_object) m_object = new (m_storage) T(std::forward<Args>(args)...);
        return *m_object;
    }
    // The state, or null while it does not exist.
    T* Peek() const { return m_object; }
    void Destroy() {
        if (m_object) {
            m_object->~T();
            m_object = nullptr;
        }
    }

private:
    alignas(T) unsigned char m_storage[sizeof(T)];
    T* m_object;
};

class InternalCRC {
public:
    enum { kPageBytes = 7936 };

    // One page of filed name text.
    struct StringPool {
        StringPool() {}  // pages are filled as names come; no clearing
        char m_text[kPageBytes];
    };

    static InternalCRC& Get();
    static void Teardown();

    // Files `name` (its id is `id`) unless the id is known; returns the id.
    unsigned File(const char* name, unsigned id);
    const char* Lookup(unsigned id) const;

    int GetPageCount() const { return m_pages.GetCount(); }
    int GetBytesLeft() const { return m_bytesLeft; }

private:
    template <class>
    friend class phLazyInstance;
    InternalCRC() : m_next(nullptr), m_bytesLeft(0), m_oversized(nullptr) {}
    ~InternalCRC();

    // A name too long for any page gets a block of its own.
    struct OversizedText {
        OversizedText* m_next;
        char m_text[1];
    };

    phTree<char*, unsigned int> m_names;
    phList<StringPool> m_pages;  // newest page first
    char* m_next;
    int m_bytesLeft;
    OversizedText* m_oversized;
};

class InternalRef {
public:
    struct RefEntry {
        void* m_object;
    };
    typedef phList<RefEntry> RefEntryChain;

    static InternalRef& Get();
    static void Teardown();

    void* Take(int size);              // a cached block of that object size, or null
    void Put(void* object, int size);  // caches a released block

    int GetLiveCount() const { return m_liveCount; }
    void CountNew() { m_liveCount++; }
    void CountDelete() { m_liveCount--; }
    int GetCachedCount(int size) const;

private:
    template <class>
    friend class phLazyInstance;
    InternalRef() : m_liveCount(0) {}
    ~InternalRef();

    phTree<RefEntryChain, int> m_cache;
    int m_liveCount;
};

#endif
