// Type ids, the hash, the name registry and the object memory cache.
#include "core/phBaseNode.h"
#include "core/phInternal.h"
#include "core/phPolygonSoupDatabase.h"
#include "core/phRef.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

TEST(PhCRC, HashesBytesWithTheFixedTable) {
    // The expected value is a literal rather than a second call to the hash, so a change to the
    // table or to the way bytes are folded in shows up here.
    EXPECT_EQ(phCRC("abc", 3, 0), 0x93748295u);
    EXPECT_EQ(phCRCText("abc"), 0x93748295u);
    // Chaining through the seed is the same as one pass.
    EXPECT_EQ(phCRC("c", 1, phCRC("ab", 2, 0)), 0x93748295u);
    // No bytes: the seed comes back unchanged.
    EXPECT_EQ(phCRC("abc", 0, 0x12345678u), 0x12345678u);
    // A negative length counts as no bytes at all.
    EXPECT_EQ(phCRC("abc", -3, 0xCAFEu), 0xCAFEu);
}

TEST(PhCRC, EveryTableWordIsInPlace) {
    // A single byte b with seed 0 hashes to word b of the table; a weighted
    // sum over all 256 catches any mistyped or swapped word.
    std::uint32_t weighted = 0;
    for (int b = 0; b < 256; b++) {
        unsigned char byte = static_cast<unsigned char>(b);
        // The weight b + 1 makes the position of a word matter, since a plain sum would stay the
        // same when two words are swapped. Starting at 1 lets word 0 count too. The unsigned sum
        // wraps modulo 2^32 by design of the type.
        weighted += phCRC(&byte, 1, 0) * static_cast<std::uint32_t>(b + 1);
    }
    EXPECT_EQ(weighted, 0x8613D001u);
}

namespace {

// A small class tree shaped like the collision shapes', under their names.
class FakeCollision : public phRef {
    // The id comes from the string, not from the C++ class name, so this fake answers to the id of
    // "phCollision". The second argument names the base at which IsType goes on looking.
    PH_DECLARE_TYPE_ID("phCollision", phRef)
};
class FakeConvexCollision : public FakeCollision {
    PH_DECLARE_TYPE_ID("phConvexCollision", FakeCollision)
};
class FakeCollisionBox : public FakeConvexCollision {
    PH_DECLARE_TYPE_ID("phCollisionBox", FakeConvexCollision)
};
class FakeCollisionSphere : public FakeConvexCollision {
    PH_DECLARE_TYPE_ID("phCollisionSphere", FakeConvexCollision)
};

}  // namespace

TEST(PhRefTypeIds, EngineClassNamesGiveDistinctIds) {
    const char* names[] = {"phRef",
                           "phBaseNode",
                           "phPolygonSoupDatabase",
                           "phCollision",
                           "phConvexCollision",
                           "phCollisionBox",
                           "phCollisionCapsule",
                           "phCollisionChamferCylinder",
                           "phCollisionCone",
                           "phCollisionConvexHull",
                           "phCollisionConvexModifier",
                           "phCollisionCylinder",
                           "phCollisionEllipse",
                           "phCollisionNull",
                           "phCollisionPolygonalSoup",
                           "phCollisionPolygonalSoup::phCollisionConvexPolygon",
                           "phCollisionSphere",
                           "phCompoundCollision",
                           "phDoublePlaneBSPPolygonSoup"};
    // Equal ids would collapse into one entry, so comparing the set's size with the number of
    // names reveals a collision.
    std::set<unsigned> ids;
    for (const char* name : names) {
        unsigned id = phTypeId(name);
        // The id is the plain hash of the name, with seed 0 and without the terminating zero.
        EXPECT_EQ(id, phCRC(name, static_cast<int>(std::string(name).size()), 0)) << name;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), sizeof(names) / sizeof(names[0]));
    EXPECT_EQ(phRef::kTypeId, phTypeId("phRef"));
    EXPECT_EQ(phBaseNode::kTypeId, phTypeId("phBaseNode"));
    EXPECT_EQ(phPolygonSoupDatabase::kTypeId, phTypeId("phPolygonSoupDatabase"));
}

TEST(PhRefTypeIds, IsTypeWalksTheBasesUpToRef) {
    FakeCollisionBox box;
    // Going through the base reference shows that the id and the type test are resolved by the
    // object's real class.
    const phRef& asRef = box;
    EXPECT_EQ(asRef.GetTypeId(), phTypeId("phCollisionBox"));
    EXPECT_TRUE(asRef.IsType(phTypeId("phCollisionBox")));
    EXPECT_TRUE(asRef.IsType(phTypeId("phConvexCollision")));
    EXPECT_TRUE(asRef.IsType(phTypeId("phCollision")));
    EXPECT_TRUE(asRef.IsType(phTypeId("phRef")));
    // The walk only goes up through the bases. The sphere is a sibling under phConvexCollision, so
    // it is not met on the way.
    EXPECT_FALSE(asRef.IsType(phTypeId("phCollisionSphere")));
    EXPECT_FALSE(asRef.IsType(phTypeId("phBaseNode")));

    phBaseNode node;
    EXPECT_TRUE(node.IsType(phRef::kTypeId));
    EXPECT_TRUE(node.IsType(phBaseNode::kTypeId));
    EXPECT_FALSE(node.IsType(phTypeId("phCollision")));
}

TEST(PhRefFlags, NewObjectIsAliveWithOneReference) {
    phRef ref;
    // One word holds both parts of the state: one of the two set bits is the alive mark, the other
    // the single reference that belongs to the creator.
    EXPECT_EQ(ref.m_flags, 0x101u);
    ref.AddRef();
    EXPECT_EQ(ref.GetRefCount(), 2u);
    ref.Kill();
    EXPECT_FALSE(ref.IsAlive());
    EXPECT_EQ(ref.GetRefCount(), 2u);  // the alive bit is independent of the count
    ref.Unkill();
    EXPECT_TRUE(ref.IsAlive());
    ref.m_flags -= phRef::kOneRef;  // back to one reference without destroying
    EXPECT_EQ(ref.m_flags, 0x101u);
}

namespace {
// Counts destructor runs. It is shared by the tests that use Counted, so each of them sets it to
// zero first.
int g_countedDestroyed = 0;
struct Counted : phRef {
    ~Counted() override { g_countedDestroyed++; }
    char payload[40];
};
}  // namespace

TEST(PhRefFlags, ReleaseBelowOneReferenceDestroys) {
    g_countedDestroyed = 0;
    Counted* object = new Counted;
    object->AddRef();
    object->Release();
    EXPECT_EQ(g_countedDestroyed, 0);
    // The count went 1, 2, 1 above; this release drops the last reference and runs the destructor.
    object->Release();
    EXPECT_EQ(g_countedDestroyed, 1);
}

TEST(PhRefAssign, HoldsOneReferenceAndSurvivesSelfAssignment) {
    g_countedDestroyed = 0;
    Counted* a = new Counted;
    Counted* b = new Counted;
    Counted* held = nullptr;
    // The holder takes a reference of its own beside the creator's, hence 2.
    phRefAssign(&held, a);
    EXPECT_EQ(a->GetRefCount(), 2u);
    a->Release();  // the creator lets go; the holder keeps it
    // The object has a single reference here. Dropping the old value before taking the new one
    // would destroy it halfway through the assignment.
    phRefAssign(&held, held);
    EXPECT_EQ(g_countedDestroyed, 0);
    EXPECT_EQ(held->GetRefCount(), 1u);
    phRefAssign(&held, b);  // drops the last reference of a
    EXPECT_EQ(g_countedDestroyed, 1);
    // The cast gives the null pointer a type. Assigning null only drops the held reference, so b
    // returns to its creator's one.
    phRefAssign(&held, static_cast<Counted*>(nullptr));
    EXPECT_EQ(held, nullptr);
    EXPECT_EQ(b->GetRefCount(), 1u);
    b->Release();
    EXPECT_EQ(g_countedDestroyed, 2);
}

TEST(PhRefName, SetNameFilesTheTextAndNullClearsIt) {
    phRef ref;
    ref.SetName("hinge pin");
    EXPECT_EQ(ref.GetNameId(), phCRCText("hinge pin"));
    EXPECT_STREQ(phNameFromCRC(ref.GetNameId()), "hinge pin");
    ref.SetName(nullptr);
    EXPECT_EQ(ref.GetNameId(), 0u);
}

TEST(PhNameRegistry, NullAndEmptyNames) {
    // The registry is shared by the whole process and other tests may have filed names already, so
    // the checks compare with values read beforehand instead of fixed numbers.
    InternalCRC& registry = InternalCRC::Get();
    int bytesLeft = registry.GetBytesLeft();
    int pages = registry.GetPageCount();
    EXPECT_EQ(phNameCRC(nullptr), 0u);
    EXPECT_EQ(registry.GetBytesLeft(), bytesLeft);  // files nothing
    EXPECT_EQ(registry.GetPageCount(), pages);

    EXPECT_EQ(phNameCRC(""), 0u);
    ASSERT_NE(phNameFromCRC(0), nullptr);
    EXPECT_STREQ(phNameFromCRC(0), "");
}

TEST(PhNameRegistry, SameNameIsFiledOnce) {
    InternalCRC& registry = InternalCRC::Get();
    unsigned id = phNameCRC("ball_socket_joint_17");
    // Read after the first filing, so that the second one has to leave both numbers as they are.
    int bytesLeft = registry.GetBytesLeft();
    int pages = registry.GetPageCount();
    EXPECT_EQ(phNameCRC("ball_socket_joint_17"), id);
    EXPECT_EQ(registry.GetBytesLeft(), bytesLeft);
    EXPECT_EQ(registry.GetPageCount(), pages);
    EXPECT_EQ(phNameFromCRC(phCRCText("never filed anywhere")), nullptr);
}

TEST(PhNameRegistry, NameThatDoesNotFitStartsANewPage) {
    InternalCRC& registry = InternalCRC::Get();
    phNameCRC("make sure a page exists");
    // The name built from this count needs one byte more than is left. With 100 bytes left it has
    // 100 characters and takes 101 with its terminator, so it goes whole to a fresh page.
    int left = registry.GetBytesLeft();
    int pages = registry.GetPageCount();
    // Exactly the bytes left (the terminator does not fit): a new page.
    std::string name(static_cast<std::size_t>(left), 'q');
    unsigned id = phNameCRC(name.c_str());
    EXPECT_EQ(registry.GetPageCount(), pages + 1);
    EXPECT_EQ(registry.GetBytesLeft(), InternalCRC::kPageBytes - left - 1);
    EXPECT_EQ(phNameFromCRC(id), name);

    // A name that fits the rest of the current page goes there.
    int leftNow = registry.GetBytesLeft();
    // One character fewer than the bytes left, plus the terminator, fills the page exactly: 0
    // bytes remain and no page is added.
    std::string fits(static_cast<std::size_t>(leftNow - 1), 'r');
    phNameCRC(fits.c_str());
    EXPECT_EQ(registry.GetPageCount(), pages + 1);
    EXPECT_EQ(registry.GetBytesLeft(), 0);
}

TEST(PhNameRegistry, NameLongerThanAPageIsFiledWhole) {
    InternalCRC& registry = InternalCRC::Get();
    std::string longName(20000, 'x');
    // A different last character makes a cut-off copy fail the comparison below.
    longName[19999] = 'y';
    int pages = registry.GetPageCount();
    unsigned id = phNameCRC(longName.c_str());
    EXPECT_EQ(id, phCRCText(longName.c_str()));
    EXPECT_EQ(phNameFromCRC(id), longName);
    // The page count stays the same because such a name is stored apart from the pages.
    EXPECT_EQ(registry.GetPageCount(), pages);  // no page was overrun or used
}

TEST(PhRefMemory, ReleasedBlocksAreReusedBySize) {
    // Addresses are compared as numbers: the blocks are released in between.
    auto address = [](void* p) { return reinterpret_cast<std::uintptr_t>(p); };
    InternalRef& cache = InternalRef::Get();
    // Other objects may be live already, so the count is checked relative to this value.
    int live = cache.GetLiveCount();
    void* a = phRef::operator new(100);
    std::uintptr_t addressA = address(a);
    EXPECT_EQ(addressA % 16, 0u);
    EXPECT_EQ(cache.GetLiveCount(), live + 1);
    phRef::operator delete(a);
    EXPECT_EQ(cache.GetLiveCount(), live);
    EXPECT_EQ(cache.GetCachedCount(100), 1);

    // The cache keeps sizes apart: a request for 104 bytes does not get the waiting block of 100,
    // although the two are close.
    void* other = phRef::operator new(104);
    EXPECT_NE(address(other), addressA);
    void* again = phRef::operator new(100);
    EXPECT_EQ(address(again), addressA);
    EXPECT_EQ(cache.GetCachedCount(100), 0);

    // Several released blocks of one size come back in the order they were
    // released.
    void* b = phRef::operator new(100);
    std::uintptr_t addressB = address(b);
    // The blocks go back in the order again, b and are handed out in that same order, first in,
    // first out.
    phRef::operator delete(again);
    phRef::operator delete(b);
    void* firstBack = phRef::operator new(100);
    void* secondBack = phRef::operator new(100);
    EXPECT_EQ(address(firstBack), addressA);
    EXPECT_EQ(address(secondBack), addressB);
    phRef::operator delete(firstBack);
    phRef::operator delete(secondBack);
    phRef::operator delete(other);
}

namespace {
// A size no other test allocates, so the cache starts empty for it.
struct Recycled : phRef {
    char payload[200];
};
}  // namespace

TEST(PhRefMemory, ObjectsOfOneClassRecycleTheirMemory) {
    Recycled* first = new Recycled;
    std::uintptr_t firstAddress = reinterpret_cast<std::uintptr_t>(first);
    // Dropping the last reference destroys the object and puts its memory in the cache, where the
    // next object of the same size finds it.
    first->Release();
    Recycled* second = new Recycled;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(second), firstAddress);
    // The constructor sets the flags afresh, so nothing of the former object's count carries over
    // into the reused block.
    EXPECT_EQ(second->m_flags, 0x101u);
    second->Release();
}
