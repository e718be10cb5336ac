// phTree: the engine's red-black ordered tree. The element lives inside the
// node, nodes are reference-counted phRef objects made by the tree's
// allocator (by default one pool per tree type), and nodes are relinked,
// never copied into one another: a pointer to a node (or to its element)
// stays valid until that node itself leaves the tree.
//
// The balancing operations are shared by every tree type through the
// non-template base phRedBackNode.
#ifndef PH_CORE_TREE_H
#define PH_CORE_TREE_H

#include "core/phMemory.h"
#include "core/phRef.h"

#include <cstddef>
#include <utility>

class phRedBackNode : public phRef {
public:
    enum : unsigned char { kRed = 1, kInTree = 2 };

    phRedBackNode* GetLeft() const { return m_left; }
    phRedBackNode* GetRight() const { return m_right; }
    phRedBackNode* GetParent() const { return m_parent; }
    bool IsRed() const { return (m_color & kRed) != 0; }
    bool IsInTree() const { return (m_color & kInTree) != 0; }
    phMemoryAllocator* GetAllocator() const { return m_allocator; }

    // The leftmost (rightmost) node of the subtree under this node.
    phRedBackNode* Minimum() const { return Extreme(0); }
    phRedBackNode* Maximum() const { return Extreme(1); }
    // The in-order successor (predecessor), or null past the last (first)
    // node.
    phRedBackNode* Next() const { return Step(1); }
    phRedBackNode* Prev() const { return Step(0); }

    // Rebalancing after this node was linked as a red leaf.
    void InsertFixup(phRedBackNode** root);
    // Rebalancing after a black node left; `node` (possibly null) took its
    // place under `parent`.
    static void RemoveFixup(phRedBackNode* parent, phRedBackNode* node, phRedBackNode** root);
    // Unlinks this node from the tree rooted at *root (killing it and
    // clearing its linked bit), rebalances, and releases one reference.
    void Remove(phRedBackNode** root);
    // Releases every node of the tree this node belongs to, children before
    // parents.
    void RemoveAll();

protected:
    explicit phRedBackNode(phMemoryAllocator* allocator)
        : m_left(nullptr), m_right(nullptr), m_parent(nullptr), m_allocator(allocator), m_color(kRed | kInTree) {}
    ~phRedBackNode() override {}

    // Sides by number: 0 left, 1 right.
    phRedBackNode*& Child(int dir) { return dir ? m_right : m_left; }
    phRedBackNode* Child(int dir) const { return dir ? m_right : m_left; }
    phRedBackNode* Extreme(int dir) const;
    phRedBackNode* Step(int dir) const;
    void Rotate(int dir, phRedBackNode** root);

    phRedBackNode* m_left;
    phRedBackNode* m_right;
    phRedBackNode* m_parent;
    phMemoryAllocator* m_allocator;
    unsigned char m_color;

    template <class T, class K>
    friend class phTree;
};

// Block size (KB) of the node pool of phTree<T, K>. The half-edge mesh's
// edge tree specialises it to 16.
template <class T, class K>
struct phTreePoolBlockKB {
    static constexpr int value = 4;
};

template <class T, class K>
class phTree {
public:
    class phTreeNode final : public phRedBackNode {
    public:
        T& GetInfo() { return m_info; }
        const T& GetInfo() const { return m_info; }
        K GetKey() const { return m_key; }

        phTreeNode* GetLeft() const { return static_cast<phTreeNode*>(m_left); }
        phTreeNode* GetRight() const { return static_cast<phTreeNode*>(m_right); }
        phTreeNode* GetParent() const { return static_cast<phTreeNode*>(m_parent); }
        phTreeNode* Minimum() const { return static_cast<phTreeNode*>(phRedBackNode::Minimum()); }
        phTreeNode* Maximum() const { return static_cast<phTreeNode*>(phRedBackNode::Maximum()); }
        phTreeNode* Next() const { return static_cast<phTreeNode*>(phRedBackNode::Next()); }
        phTreeNode* Prev() const { return static_cast<phTreeNode*>(phRedBackNode::Prev()); }

    private:
        friend class phTree;

        template <class... Args>
        phTreeNode(phMemoryAllocator* allocator, K key, Args&&... args)
            : phRedBackNode(allocator), m_info(std::forward<Args>(args)...), m_key(key) {}
        ~phTreeNode() override {}

        // The deleting step: destroy the element, then give the node back to
        // the allocator that made it.
        void Destroy() override {
            phMemoryAllocator* allocator = m_allocator;
            this->~phTreeNode();
            allocator->free(this);
        }

        T m_info;
        K m_key;
    };

    // The tree type's own pool, made by the first tree that needs it and kept
    // for the whole run.
    static phMemoryAllocator* GetStaticAllocator() {
        if (phCoreTornDown()) return phGetDefaultAllocator();
        if (!m_staticAllocator)
            m_staticAllocator =
                phPoolBaseAllocator::Create(static_cast<int>(sizeof(phTreeNode)), phTreePoolBlockKB<T, K>::value);
        return m_staticAllocator;
    }

    // The node that holds `info` (an element reached through its address).
    static phTreeNode* GetNodeFromInfo(T& info) {
        return reinterpret_cast<phTreeNode*>(reinterpret_cast<char*>(&info) - InfoOffset());
    }

    explicit phTree(phMemoryAllocator* allocator = nullptr)
        : m_count(0), m_root(nullptr), m_allocator(allocator ? allocator : GetStaticAllocator()) {}
    ~phTree() { RemoveAll(); }

    int GetCount() const { return m_count; }
    phTreeNode* GetRoot() const { return static_cast<phTreeNode*>(m_root); }
    // Smallest and largest keys (null on an empty tree). Walking from
    // Minimum() with Next() visits the keys in ascending order.
    phTreeNode* Minimum() const { return m_root ? static_cast<phTreeNode*>(m_root->Minimum()) : nullptr; }
    phTreeNode* Maximum() const { return m_root ? static_cast<phTreeNode*>(m_root->Maximum()) : nullptr; }
    phMemoryAllocator* GetAllocator() const { return m_allocator; }
    // Nodes go back to the allocator that made them, so the allocator may be
    // replaced while the tree is empty (scratch meshes use an arena).
    void SetAllocator(phMemoryAllocator* allocator) { m_allocator = allocator; }

    phTreeNode* Find(K key) const {
        phRedBackNode* node = m_root;
        while (node) {
            K nodeKey = static_cast<phTreeNode*>(node)->m_key;
            if (key < nodeKey)
                node = node->m_left;
            else if (nodeKey < key)
                node = node->m_right;
            else
                return static_cast<phTreeNode*>(node);
        }
        return nullptr;
    }

    // The node with the smallest key not below `key`, or null.
    phTreeNode* FindGreaterEqual(K key) const {
        phRedBackNode* node = m_root;
        phRedBackNode* best = nullptr;
        while (node) {
            K nodeKey = static_cast<phTreeNode*>(node)->m_key;
            if (nodeKey < key) {
                node = node->m_right;
            } else {
                best = node;
                if (!(key < nodeKey)) break;
                node = node->m_left;
            }
        }
        return static_cast<phTreeNode*>(best);
    }

    // Returns the node holding `key`. When one exists, `existed` is set and
    // nothing is copied; otherwise a new node with a copy of `element` (or a
    // default-constructed element) is linked.
    phTreeNode* Insert(const T& element, K key, bool& existed) { return InsertNew(key, existed, element); }
    phTreeNode* Insert(K key, bool& existed) { return InsertNew(key, existed); }

    // Links an existing node that is in no tree under `key`, taking a
    // reference on it. Returns null and links nothing when the key is taken.
    phTreeNode* Insert(phTreeNode* node, K key) {
        phRedBackNode* parent;
        phRedBackNode** slot;
        if (!FindSlot(key, parent, slot)) return nullptr;
        node->AddRef();
        node->m_key = key;
        Link(node, parent, slot);
        return node;
    }

    // Moves a node to a new key without copying it. Returns the node, or null
    // when the key is taken: the node then leaves the tree and is released.
    phTreeNode* ReplaceKey(phTreeNode* node, K key) {
        node->AddRef();
        Remove(node);
        node->Unkill();
        phTreeNode* result = Insert(node, key);
        node->Release();
        return result;
    }

    // Takes a node out: count - 1, unlinked and rebalanced, one reference
    // released.
    void Remove(phTreeNode* node) {
        m_count--;
        node->phRedBackNode::Remove(&m_root);
    }
    void RemoveAll() {
        if (m_root) {
            m_count = 0;
            m_root->RemoveAll();
            m_root = nullptr;
        }
    }

    // Diagnostic: the subtree is ordered, no red node has a red child and
    // every path has the same number of black nodes (returned in blackDepth).
    static bool SanityCheck(const phTreeNode* node, int& blackDepth) {
        return CheckSubtree(node, nullptr, nullptr, blackDepth);
    }
    // The whole tree: a black root without a parent, a valid subtree, and a
    // count that matches the nodes.
    bool SanityCheck() const {
        if (!m_root) return m_count == 0;
        if (m_root->IsRed() || m_root->m_parent) return false;
        int depth;
        if (!SanityCheck(GetRoot(), depth)) return false;
        int count = 0;
        for (phRedBackNode* node = m_root->Minimum(); node; node = node->Next()) count++;
        return count == m_count;
    }

private:
    phTree(const phTree&) = delete;
    phTree& operator=(const phTree&) = delete;

    // Keys of the subtree must lie strictly between *low and *high (when
    // given), so order is checked across levels in one pass.
    static bool CheckSubtree(const phTreeNode* node, const K* low, const K* high, int& blackDepth) {
        if (!node) {
            blackDepth = 1;
            return true;
        }
        if (!node->IsInTree()) return false;
        if ((low && !(*low < node->m_key)) || (high && !(node->m_key < *high))) return false;
        const phTreeNode* left = node->GetLeft();
        const phTreeNode* right = node->GetRight();
        if ((left && left->m_parent != node) || (right && right->m_parent != node)) return false;
        if (node->IsRed() && ((left && left->IsRed()) || (right && right->IsRed()))) return false;
        int leftDepth, rightDepth;
        if (!CheckSubtree(left, low, &node->m_key, leftDepth)) return false;
        if (!CheckSubtree(right, &node->m_key, high, rightDepth)) return false;
        if (leftDepth != rightDepth) return false;
        blackDepth = leftDepth + (node->IsRed() ? 0 : 1);
        return true;
    }

    static std::ptrdiff_t InfoOffset() {
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
        return static_cast<std::ptrdiff_t>(offsetof(phTreeNode, m_info));
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    }

    // Finds where `key` would be linked. False when a node holds it already
    // (`parent` is then that node).
    bool FindSlot(K key, phRedBackNode*& parent, phRedBackNode**& slot) {
        parent = nullptr;
        slot = &m_root;
        phRedBackNode* node = m_root;
        while (node) {
            K nodeKey = static_cast<phTreeNode*>(node)->m_key;
            parent = node;
            if (key < nodeKey)
                slot = &node->m_left;
            else if (nodeKey < key)
                slot = &node->m_right;
            else
                return false;
            node = *slot;
        }
        return true;
    }

    void Link(phTreeNode* node, phRedBackNode* parent, phRedBackNode** slot) {
        node->m_left = nullptr;
        node->m_right = nullptr;
        node->m_parent = parent;
        node->m_color = phRedBackNode::kRed | phRedBackNode::kInTree;
        *slot = node;
        node->InsertFixup(&m_root);
        m_count++;
    }

    template <class... Args>
    phTreeNode* InsertNew(K key, bool& existed, Args&&... args) {
        phRedBackNode* parent;
        phRedBackNode** slot;
        if (!FindSlot(key, parent, slot)) {
            existed = true;
            return static_cast<phTreeNode*>(parent);
        }
        existed = false;
        void* memory = m_allocator->malloc(sizeof(phTreeNode));
        phTreeNode* node;
        try {
            node = new (memory) phTreeNode(m_allocator, key, std::forward<Args>(args)...);
        } catch (...) {
            m_allocator->free(memory);
            throw;
        }
        Link(node, parent, slot);
        return node;
    }

    int m_count;
    phRedBackNode* m_root;
    phMemoryAllocator* m_allocator;

    static inline phPoolBaseAllocator* m_staticAllocator = nullptr;
};

#endif
