/*
 * Hashes names and files their text, and recycles the memory of heap-allocated phRef objects.
 * phNameCRC hashes a text and has InternalCRC file it, and phNameFromCRC reads it back.
 * phRef::operator delete puts a block into InternalRef's chain for its size, where operator new
 * looks first; the size travels in the header below the object. Once phCoreTornDown reports true,
 * both operators go straight to the heap.
 */
#include "core/phRef.h"

#include "core/phInternal.h"

#include <cstdint>
#include <cstring>
#include <new>

// The seed is the running state, so hashing can be chained: "b" seeded with the hash of "a" equals
// the hash of "ab". A size of 0 returns the seed.
unsigned phCRC(const void* buffer, int size, unsigned seed) {
    unsigned h = seed;
    const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
    for (int i = 0; i < size; i++) h = (h << 8) ^ phCRCTable[bytes[i] ^ (h >> 24)];
    return h;
}

// ---- name registry -----------------------------------------------------------

namespace {
phLazyInstance<InternalCRC> g_crc;
phLazyInstance<InternalRef> g_ref;

// Object memory: a 16-byte header below the object, whose first word holds
// the object size.
constexpr std::size_t kRefHeader = 16;
}  // namespace

InternalCRC& InternalCRC::Get() { return g_crc.Get(); }
void InternalCRC::Teardown() { g_crc.Destroy(); }

InternalCRC::~InternalCRC() {
    m_pages.RemoveAll();
    while (m_oversized) {
        // The link lives inside the block, so it is read before the block is freed.
        OversizedText* next = m_oversized->m_next;
        phFree(m_oversized);
        m_oversized = next;
    }
    m_names.RemoveAll();
}

unsigned InternalCRC::File(const char* name, unsigned id) {
    // The first text filed under an id stays; a different name with the same hash is not stored.
    if (m_names.Find(id)) return id;
    std::size_t n = std::strlen(name) + 1;
    char* text;
    if (n > static_cast<std::size_t>(kPageBytes)) {
        // Longer than a whole page: its own block, so nothing is written past
        // a page and the text is still filed in full.
        OversizedText* block = static_cast<OversizedText*>(phMalloc(offsetof(OversizedText, m_text) + n));
        block->m_next = m_oversized;
        m_oversized = block;
        text = block->m_text;
    } else {
        // A text never spans two pages: with 5 bytes left, a text of 6 with its terminator starts
        // a new page and the 5 stay unused.
        if (n > static_cast<std::size_t>(m_bytesLeft)) {
            m_next = m_pages.Addtop()->GetInfo().m_text;
            m_bytesLeft = kPageBytes;
        }
        text = m_next;
        m_next += n;
        m_bytesLeft -= static_cast<int>(n);
    }
    std::memcpy(text, name, n);
    bool existed;
    m_names.Insert(text, id, existed);
    return id;
}

const char* InternalCRC::Lookup(unsigned id) const {
    phTree<char*, unsigned int>::phTreeNode* node = m_names.Find(id);
    return node ? node->GetInfo() : nullptr;
}

unsigned phNameCRC(const char* name) {
    if (!name) return 0;
    unsigned id = phCRC(name, static_cast<int>(std::strlen(name)), 0);
    return InternalCRC::Get().File(name, id);
}

const char* phNameFromCRC(unsigned id) {
    InternalCRC* registry = g_crc.Peek();
    return registry ? registry->Lookup(id) : nullptr;
}

void phRef::SetName(const char* name) {
    m_nameId = 0;
    if (name) m_nameId = phNameCRC(name);
}

// ---- object memory cache -------------------------------------------------------

InternalRef& InternalRef::Get() { return g_ref.Get(); }
void InternalRef::Teardown() { g_ref.Destroy(); }

InternalRef::~InternalRef() {
    // Only raw memory is left here, since the destructors ran before operator delete cached the
    // blocks.
    for (phTree<RefEntryChain, int>::phTreeNode* node = m_cache.Minimum(); node; node = node->Next()) {
        for (RefEntryChain::phListNode* entry = node->GetInfo().GetFirst(); entry; entry = entry->GetNext())
            phFree(static_cast<char*>(entry->GetInfo().m_object) - kRefHeader);
    }
    m_cache.RemoveAll();
}

void* InternalRef::Take(int size) {
    phTree<RefEntryChain, int>::phTreeNode* node = m_cache.Find(size);
    if (!node) return nullptr;
    RefEntryChain& chain = node->GetInfo();
    RefEntryChain::phListNode* entry = chain.GetFirst();
    void* object = entry->GetInfo().m_object;
    chain.Remove(entry);
    // A size stays in the tree only while it has blocks, which is why the first entry above is
    // used without a test.
    if (chain.GetCount() == 0) m_cache.Remove(node);
    return object;
}

void InternalRef::Put(void* object, int size) {
    bool existed;
    phTree<RefEntryChain, int>::phTreeNode* node = m_cache.Insert(size, existed);
    node->GetInfo().Append(RefEntry{object});
}

int InternalRef::GetCachedCount(int size) const {
    phTree<RefEntryChain, int>::phTreeNode* node = m_cache.Find(size);
    return node ? node->GetInfo().GetCount() : 0;
}

void* phRef::operator new(std::size_t size) {
    if (!phCoreTornDown()) {
        InternalRef& cache = InternalRef::Get();
        cache.CountNew();
        // A recycled block still holds the right size in its header, so it can be returned as it
        // is.
        if (void* object = cache.Take(static_cast<int>(size))) return object;
    }
    // An object of 40 bytes takes a block of 56 and starts at byte 16.
    char* block = static_cast<char*>(phMalloc(size + kRefHeader));
    *reinterpret_cast<std::size_t*>(block) = size;
    return block + kRefHeader;
}

void phRef::operator delete(void* ptr) {
    if (!ptr) return;
    char* block = static_cast<char*>(ptr) - kRefHeader;
    std::size_t size = *reinterpret_cast<std::size_t*>(block);
    // After teardown the block skips the cache and is freed from its true start, below the object.
    if (phCoreTornDown()) {
        phFree(block);
        return;
    }
    InternalRef& cache = InternalRef::Get();
    cache.Put(ptr, static_cast<int>(size));
    cache.CountDelete();
}
