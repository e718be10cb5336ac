// The base of every long-lived engine object: a reference count with an
// alive flag in one word, a run-time class identity (a 32-bit type id per
// class, tested with IsType), and an optional name id. Also the name
// registry that maps name ids back to text, and the size-keyed cache through
// which the memory of heap-allocated objects is recycled.
#ifndef PH_CORE_REF_H
#define PH_CORE_REF_H

#include "core/phCRC.h"
#include "core/phMemory.h"

#include <cstddef>

// The type id of a class: the hash of its name, computed at compile time so
// that every id exists before the first engine object.
constexpr unsigned phTypeId(const char* className) { return phCRCText(className, 0); }

// Flag byte and reference count in one word. Bits 0-7 are flags (bit 0:
// alive); bits 8-31 count references in steps of 256. A new object holds
// 0x101: alive, one reference.
class phRefFlags {
public:
    enum : unsigned { kAlive = 1u, kOneRef = 256u };

    phRefFlags() : m_flags(kOneRef | kAlive) {}

    bool IsAlive() const { return (m_flags & kAlive) != 0; }
    unsigned GetRefCount() const { return m_flags >> 8; }

    unsigned m_flags;
};

class phRef : public phRefFlags {
public:
    static constexpr unsigned kTypeId = phTypeId("phRef");

    phRef() : m_nameId(0) {}
    // A copy is a new live object with one reference and the same name.
    phRef(const phRef& other) : phRefFlags(), m_nameId(other.m_nameId) {}

    // Classes that can be copied (hierarchy nodes) return a new copy.
    virtual phRef* CreateClone() const { return nullptr; }
    virtual unsigned GetTypeId() const { return kTypeId; }
    virtual bool IsType(unsigned id) const { return id == kTypeId; }
    virtual void Kill() { m_flags &= ~static_cast<unsigned>(kAlive); }
    virtual void Unkill() { m_flags |= kAlive; }
    // Name id 0, then (for a non-null name) the name's hash, filed in the
    // name registry.
    virtual void SetName(const char* name);
    virtual ~phRef() {}

    unsigned GetNameId() const { return m_nameId; }

    // Whoever stores a pointer to a shared object adds a reference; whoever
    // drops it releases. Below one reference the object is destroyed.
    void AddRef() { m_flags += kOneRef; }
    void Release() {
        m_flags -= kOneRef;
        if (m_flags < kOneRef) Destroy();
    }

    // Memory of heap-allocated objects: one phMalloc block of the object
    // size plus a 16-byte header whose first word holds the size (16 keeps
    // the object, and every vector inside it, 16-byte aligned). Released
    // blocks stay cached by size and are handed out again to the next
    // object of the same size; they go back to the system only at exit.
    static void* operator new(std::size_t size);
    static void operator delete(void* ptr);
    // In-place construction (pool and container nodes).
    static void* operator new(std::size_t, void* where) { return where; }
    static void operator delete(void*, void*) {}

protected:
    // Runs when the last reference goes: the deleting destructor. Objects
    // that were not made by phRef::operator new (container nodes, which go
    // back to the allocator that made them) override it.
    virtual void Destroy() { delete this; }

    unsigned m_nameId;

private:
    phRef& operator=(const phRef&) = delete;
};

// Declares a class's type id and its GetTypeId/IsType pair. IsType tests the
// class's own id, then its base's, up to phRef: a short chain of integer
// compares.
#define PH_DECLARE_TYPE_ID(classNameText, BaseClass)             \
public:                                                          \
    static constexpr unsigned kTypeId = phTypeId(classNameText); \
    unsigned GetTypeId() const override { return kTypeId; }      \
    bool IsType(unsigned id) const override { return id == kTypeId || BaseClass::IsType(id); }

// Releases what *held points at (when anything), stores obj there and adds
// a reference to it (when it is not null). The new reference is taken first,
// so assigning an object to the slot that already holds it keeps it alive.
template <class T>
inline void phRefAssign(T** held, T* obj) {
    if (obj) obj->AddRef();
    if (*held) (*held)->Release();
    *held = obj;
}

// Name ids: the hash of the name's bytes with seed 0; the text is filed in
// the registry the first time an id is seen. A null name gives 0 and files
// nothing.
unsigned phNameCRC(const char* name);
// The filed text of a name id, or null when none was filed under it.
const char* phNameFromCRC(unsigned id);

#endif
