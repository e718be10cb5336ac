// phTree, phList and phArray.
#include "core/phArray.h"
#include "core/phList.h"
#include "core/phTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

namespace {

typedef phTree<int, int> IntTree;
typedef IntTree::phTreeNode IntNode;

// Counts nodes on the longest path down, so an empty tree gives 0 and a lone root gives 1.
int Height(const phRedBackNode* node) {
    if (!node) return 0;
    return 1 + std::max(Height(node->GetLeft()), Height(node->GetRight()));
}

// An element that counts how many of its kind are alive.
struct Tracked {
    // Shared by every Tracked in the process, so each test that uses it sets it to 0 first. Copies
    // count too: a temporary passed to an insert adds one and takes it away again at the end of
    // the statement, leaving only the container's own element.
    static inline int alive = 0;
    int value;
    Tracked() : value(0) { alive++; }
    explicit Tracked(int v) : value(v) { alive++; }
    Tracked(const Tracked& other) : value(other.value) { alive++; }
    ~Tracked() { alive--; }
};

// The downcast is unchecked, so this may only be given an allocator that really is a pool.
int PoolUsed(phMemoryAllocator* allocator) { return static_cast<phPoolBaseAllocator*>(allocator)->GetUsed(); }

}  // namespace

// Random inserts, removals, relinks, key moves and lower-bound lookups,
// checked against std::map after every step: the tree stays a valid
// red-black tree, holds exactly the model's keys and values, and never moves
// a node that stays in it.
TEST(PhTree, RandomSoakAgainstStdMap) {
    // The pool belongs to the tree type, not to one tree, so the test compares against the level
    // found here instead of assuming zero.
    int poolBefore = PoolUsed(IntTree::GetStaticAllocator());
    {
        IntTree tree;
        std::map<int, IntNode*> model;  // key -> the node that holds it
        // A fixed seed repeats the same sequence of operations on a given standard library, so the
        // step number printed on failure is enough to reach the failing state again.
        std::mt19937 rng(20240611);
        // Only 1201 different keys over 12000 steps, so inserts and key moves often meet a key
        // that is already taken.
        std::uniform_int_distribution<int> keyOf(-600, 600);
        std::uniform_int_distribution<int> opOf(0, 99);
        IntNode* held = nullptr;  // a node taken out of the tree and kept
        int heldValue = 0;

        for (int step = 0; step < 12000; step++) {
            // Out of 100 draws, 40 insert, 25 remove, 15 move a key, 8 take out or relink a held
            // node and 12 look up. With an empty model, draws 40 to 79 fall through to the
            // held-node branch, which then relinks a held node or does nothing.
            int op = opOf(rng);
            int key = keyOf(rng);
            if (op < 40) {
                bool existed;
                IntNode* node = tree.Insert(key * 7, key, existed);
                auto it = model.find(key);
                ASSERT_EQ(existed, it != model.end());
                if (existed) {
                    ASSERT_EQ(node, it->second);
                } else {
                    model[key] = node;
                }
            } else if (op < 65 && !model.empty()) {
                auto it = model.lower_bound(key);
                // Picks the first key at or above the random one, wrapping to the smallest when
                // there is none, so a non-empty model always yields a victim.
                if (it == model.end()) it = model.begin();
                tree.Remove(it->second);
                model.erase(it);
            } else if (op < 80 && !model.empty()) {
                auto it = model.lower_bound(key);
                if (it == model.end()) it = model.begin();
                IntNode* node = it->second;
                // Read before ReplaceKey, since a move onto a taken key can destroy the node.
                int value = node->GetInfo();
                model.erase(it);
                // Asked after the node's own entry is erased, so that moving a node onto the key
                // it already has counts as free. Moving key 5 to 5 must return the same node, not
                // nullptr.
                bool taken = model.count(key) != 0;
                IntNode* moved = tree.ReplaceKey(node, key);
                if (taken) {
                    ASSERT_EQ(moved, nullptr);  // the node left the tree
                } else {
                    ASSERT_EQ(moved, node);  // same node, new key, same value
                    ASSERT_EQ(moved->GetKey(), key);
                    ASSERT_EQ(moved->GetInfo(), value);
                    model[key] = node;
                }
            } else if (op < 88) {
                if (!held && !model.empty()) {
                    // Take a node out but keep it alive with our own reference.
                    auto it = model.lower_bound(key);
                    if (it == model.end()) it = model.begin();
                    held = it->second;
                    // Must come before Remove, which drops the tree's reference. Without this
                    // extra one the node would be destroyed and held would dangle.
                    held->AddRef();
                    heldValue = held->GetInfo();
                    tree.Remove(held);
                    model.erase(it);
                    ASSERT_FALSE(held->IsInTree());
                    ASSERT_FALSE(held->IsAlive());
                } else if (held) {
                    // Remove left the node marked as not alive, so the mark is cleared before it
                    // is linked again, possibly under a different key.
                    held->Unkill();
                    // This overload links an existing node instead of making one. On a taken key
                    // it returns nullptr and leaves the node to its holder, so the Release below
                    // then destroys it.
                    IntNode* linked = tree.Insert(held, key);
                    if (model.count(key)) {
                        ASSERT_EQ(linked, nullptr);
                    } else {
                        ASSERT_EQ(linked, held);
                        ASSERT_EQ(held->GetInfo(), heldValue);
                        model[key] = held;
                    }
                    held->Release();  // the tree's reference remains, or none
                    held = nullptr;
                }
            } else {
                IntNode* found = tree.FindGreaterEqual(key);
                auto it = model.lower_bound(key);
                ASSERT_EQ(found, it == model.end() ? nullptr : it->second);
                IntNode* exact = tree.Find(key);
                auto exactIt = model.find(key);
                ASSERT_EQ(exact, exactIt == model.end() ? nullptr : exactIt->second);
            }

            ASSERT_TRUE(tree.SanityCheck()) << "step " << step;
            ASSERT_EQ(tree.GetCount(), static_cast<int>(model.size()));
            // Full in-order walk, done on 124 of the 12000 steps to keep the test quick. It
            // compares node addresses as well as keys, so a tree that copied contents between
            // nodes would fail.
            if (step % 97 == 0) {
                IntNode* node = tree.Minimum();
                for (const auto& entry : model) {
                    ASSERT_EQ(node, entry.second);
                    ASSERT_EQ(node->GetKey(), entry.first);
                    node = node->Next();
                }
                ASSERT_EQ(node, nullptr);
            }
        }
        // The loop can end with a node still held. It is outside the tree, so the tree's
        // destructor would not return it and the pool count below would be one too high.
        if (held) held->Release();
    }
    // Every node went back to the tree type's pool.
    EXPECT_EQ(PoolUsed(IntTree::GetStaticAllocator()), poolBefore);
}

TEST(PhTree, DuplicateKeyYieldsTheSameNode) {
    IntTree tree;
    // Starts true so that the first check passes only if Insert really writes the flag.
    bool existed = true;
    IntNode* first = tree.Insert(1, 42, existed);
    EXPECT_FALSE(existed);
    IntNode* second = tree.Insert(2, 42, existed);
    EXPECT_TRUE(existed);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->GetInfo(), 1);  // not overwritten
    EXPECT_EQ(tree.GetCount(), 1);
}

TEST(PhTree, AscendingInsertionStaysBalanced) {
    IntTree tree;
    bool existed;
    for (int key = 1; key <= 1000; key++) tree.Insert(key, key, existed);
    EXPECT_TRUE(tree.SanityCheck());
    // A red-black tree of n nodes is at most 2 * log2(n + 1) high. For 1000 nodes that is 19.93,
    // cut to 19, while a tree that never rebalanced would be 1000 high here.
    EXPECT_LE(Height(tree.GetRoot()), static_cast<int>(2 * std::log2(1001.0)));
    int expected = 1;
    for (IntNode* node = tree.Minimum(); node; node = node->Next()) EXPECT_EQ(node->GetKey(), expected++);
    EXPECT_EQ(expected, 1001);
    EXPECT_EQ(tree.Maximum()->Next(), nullptr);
    EXPECT_EQ(tree.Minimum()->Prev(), nullptr);
}

TEST(PhTree, RemovingTheRootKeepsTheOtherNodes) {
    IntTree tree;
    bool existed;
    IntNode* a = tree.Insert(0, 10, existed);
    IntNode* b = tree.Insert(0, 20, existed);
    IntNode* c = tree.Insert(0, 30, existed);
    // Ascending inserts force a rotation that lifts 20 to the root with a child on each side. The
    // test stops here otherwise, because it is meant to remove a node with two children.
    ASSERT_EQ(tree.GetRoot(), b);
    tree.Remove(b);
    // Pointers are compared, not just keys: removal has to relink the remaining nodes, as callers
    // may hold their addresses.
    EXPECT_EQ(tree.Find(10), a);
    EXPECT_EQ(tree.Find(30), c);
    EXPECT_FALSE(tree.GetRoot()->IsRed());
    EXPECT_TRUE(tree.SanityCheck());
}

TEST(PhTree, FindGreaterEqual) {
    IntTree empty;
    EXPECT_EQ(empty.FindGreaterEqual(3), nullptr);

    IntTree tree;
    bool existed;
    IntNode* ten = tree.Insert(0, 10, existed);
    IntNode* twenty = tree.Insert(0, 20, existed);
    const struct {
        int key;
        IntNode* expected;
    } cases[] = {{5, ten}, {10, ten}, {15, twenty}, {20, twenty}, {25, nullptr}};
    for (const auto& c : cases) EXPECT_EQ(tree.FindGreaterEqual(c.key), c.expected) << c.key;
}

TEST(PhTree, KeysOfEveryEngineKind) {
    // 64-bit keys order by the high word first (the mesh's edge keys), as
    // signed numbers; unsigned keys order as unsigned.
    phTree<int, long long> edges;
    bool existed;
    // The second key is 2^33 - 1, one less than the third, though its low word is the largest
    // possible and the third's is 0. Comparing low words first, or cutting keys to 32 bits, would
    // misorder them.
    const long long keys[] = {(3ll << 32) + 1, (1ll << 32) + 0xffffffffll, (2ll << 32), -(1ll << 32), 5};
    for (long long key : keys) edges.Insert(0, key, existed);
    // Lower than every key above, so the first comparison holds too.
    long long previous = -(1ll << 62);
    for (auto* node = edges.Minimum(); node; node = node->Next()) {
        EXPECT_LT(previous, node->GetKey());
        previous = node->GetKey();
    }
    phTree<int, unsigned int> ids;
    // Read as a signed number this key would be negative and sort before 1.
    ids.Insert(0, 0x80000000u, existed);
    ids.Insert(0, 1u, existed);
    EXPECT_EQ(ids.Minimum()->GetKey(), 1u);
}

TEST(PhTree, ReplaceKeyOntoATakenKeyDropsTheNode) {
    Tracked::alive = 0;
    {
        phTree<Tracked, int> tree;
        bool existed;
        auto* a = tree.Insert(Tracked(1), 1, existed);
        tree.Insert(Tracked(2), 2, existed);
        EXPECT_EQ(Tracked::alive, 2);
        // The node a is destroyed by this call and must not be used afterwards. The node already
        // at key 2 keeps its own value.
        EXPECT_EQ(tree.ReplaceKey(a, 2), nullptr);
        EXPECT_EQ(tree.GetCount(), 1);
        EXPECT_EQ(Tracked::alive, 1);  // its element went with it
        EXPECT_EQ(tree.Find(2)->GetInfo().value, 2);
    }
    EXPECT_EQ(Tracked::alive, 0);
}

TEST(PhTree, RemoveAllReleasesNodesButHeldOnesSurvive) {
    Tracked::alive = 0;
    phTree<Tracked, int> tree;
    bool existed;
    for (int i = 0; i < 50; i++) tree.Insert(Tracked(i), i, existed);
    auto* kept = tree.Find(17);
    // The second reference is what lets node 17 outlive RemoveAll, leaving one of the fifty
    // elements alive.
    kept->AddRef();
    tree.RemoveAll();
    EXPECT_EQ(tree.GetCount(), 0);
    EXPECT_EQ(tree.GetRoot(), nullptr);
    EXPECT_EQ(Tracked::alive, 1);
    EXPECT_FALSE(kept->IsInTree());
    // Links are cleared on the way out, so a surviving node does not point at nodes that were
    // freed.
    EXPECT_EQ(kept->GetParent(), nullptr);
    EXPECT_EQ(kept->GetInfo().value, 17);
    kept->Release();
    EXPECT_EQ(Tracked::alive, 0);
}

TEST(PhTree, ElementAddressLeadsBackToItsNode) {
    phTree<Tracked, long long> tree;
    bool existed;
    auto* node = tree.Insert(Tracked(5), 99, existed);
    // Works only on the element inside the node, reached by reference; the address of a copy would
    // lead nowhere.
    EXPECT_EQ((phTree<Tracked, long long>::GetNodeFromInfo(node->GetInfo())), node);
}

TEST(PhTree, ASecondAllocatorTakesItsOwnNodesBack) {
    phPoolBaseAllocator* arena = phPoolBaseAllocator::Create(static_cast<int>(sizeof(IntNode)), 4);
    {
        IntTree tree;
        // Set before the first insert, so that all ten nodes come from the arena and go back to
        // it.
        tree.SetAllocator(arena);
        bool existed;
        for (int i = 0; i < 10; i++) tree.Insert(i, i, existed);
        EXPECT_EQ(arena->GetUsed(), 10);
    }
    EXPECT_EQ(arena->GetUsed(), 0);
    // Deleted only after the inner scope has ended, because the tree's destructor hands its nodes
    // back to the arena.
    delete arena;
}

TEST(PhList, AppendAddtopAndRemove) {
    Tracked::alive = 0;
    {
        phList<Tracked> list;
        auto* a = list.Append(Tracked(1));
        EXPECT_EQ(list.GetFirst(), a);
        EXPECT_EQ(list.GetLast(), a);
        auto* b = list.Addtop(Tracked(2));
        EXPECT_EQ(list.GetFirst(), b);
        EXPECT_EQ(b->GetNext(), a);
        EXPECT_EQ(a->GetPrev(), b);
        auto* c = list.Append(Tracked(3));
        auto* d = list.InsertAfter(b, Tracked(4));  // 2 4 1 3
        EXPECT_EQ(list.GetCount(), 4);
        EXPECT_EQ(Tracked::alive, 4);

        // The three removals take a middle, a last and a first node, since each repairs different
        // links: two neighbours, the list's tail, then its head.
        list.Remove(d);  // middle
        EXPECT_EQ(b->GetNext(), a);
        EXPECT_EQ(a->GetPrev(), b);
        list.Remove(c);  // last
        EXPECT_EQ(list.GetLast(), a);
        EXPECT_EQ(a->GetNext(), nullptr);
        list.Remove(b);  // first
        EXPECT_EQ(list.GetFirst(), a);
        EXPECT_EQ(a->GetPrev(), nullptr);
        EXPECT_EQ(list.GetCount(), 1);
        EXPECT_EQ(Tracked::alive, 1);

        auto* e = list.Addtop();  // built in place
        EXPECT_EQ(e->GetInfo().value, 0);
        list.RemoveAll();
        EXPECT_EQ(list.GetFirst(), nullptr);
        EXPECT_EQ(list.GetLast(), nullptr);
        EXPECT_EQ(list.GetCount(), 0);
        EXPECT_EQ(Tracked::alive, 0);
    }
}

TEST(PhList, NodesMoveBetweenListsWithoutBeingFreed) {
    phList<int> from;
    phList<int> to;
    for (int i = 0; i < 5; i++) from.Append(i);
    auto* node = from.GetFirst()->GetNext();  // holds 1
    // Unlink takes the node out and lowers the count but, unlike Remove, does not destroy it. The
    // caller must then link it elsewhere or release it.
    from.Unlink(node);
    EXPECT_EQ(from.GetCount(), 4);
    EXPECT_EQ(from.GetFirst()->GetNext()->GetInfo(), 2);
    to.AppendNode(node);
    auto* last = from.GetLast();  // holds 4
    from.Unlink(last);
    to.AddtopNode(last);
    EXPECT_EQ(from.GetLast()->GetInfo(), 3);
    EXPECT_EQ(to.GetCount(), 2);
    EXPECT_EQ(to.GetFirst(), last);
    EXPECT_EQ(to.GetLast(), node);
    EXPECT_EQ(node->GetInfo(), 1);
    // Moving between lists leaves the reference count where it was, so the new list's reference is
    // the only one and will free the node.
    EXPECT_EQ(node->GetRefCount(), 1u);
}

TEST(PhList, CopyHoldsItsOwnElements) {
    phList<int> list;
    for (int i = 0; i < 4; i++) list.Append(i * i);
    phList<int> copy(list);
    // GetInfo gives a reference into the node, so this changes the original in place. The copy
    // must still read 0 for its first element.
    list.GetFirst()->GetInfo() = 100;
    std::vector<int> values;
    for (auto* node = copy.GetFirst(); node; node = node->GetNext()) values.push_back(node->GetInfo());
    EXPECT_EQ(values, (std::vector<int>{0, 1, 4, 9}));
}

TEST(PhArray, GrowsByGranularityOnAnyIndex) {
    // The argument is the growth step, not a starting size: nothing is allocated until an element
    // is touched.
    phArray<int> array(64);
    EXPECT_EQ(array.GetCapacity(), 0);
    array[0] = 7;
    EXPECT_EQ(array.GetCapacity(), 64);
    for (int i = 0; i < 64; i++) array[i] = i;
    // Index 64 is the first beyond the 64 slots, so the array grows by another step to 128. Index
    // 127 still fits.
    array[64] = 64;
    EXPECT_EQ(array.GetCapacity(), 128);
    array[127] = 127;
    EXPECT_EQ(array.GetCapacity(), 128);
    for (int i = 0; i < 64; i++) EXPECT_EQ(array[i], i);  // kept across growth

    array.Resize(10);  // shrinks back to one granule
    EXPECT_EQ(array.GetCapacity(), 64);
    for (int i = 0; i < 64; i++) EXPECT_EQ(array[i], i);
    // Resize always leaves room beyond the size given, as if it were an index to be reached: 10
    // gives 64, but 64 gives 128.
    array.Resize(64);
    EXPECT_EQ(array.GetCapacity(), 128);
}
