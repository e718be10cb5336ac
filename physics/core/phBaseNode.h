// phBaseNode: the reference-counted tree node (parent, first child, next
// sibling) that hierarchies are built from. A linked node is held by one
// reference on behalf of its parent, so releasing the root of a hierarchy
// deletes every node that nobody else holds; nodes still held elsewhere
// survive as detached, killed roots. phNode<T> gives the typed face of a
// node class and its copy through CreateClone.
#ifndef PH_CORE_BASE_NODE_H
#define PH_CORE_BASE_NODE_H

#include "core/phFile.h"
#include "core/phRef.h"

class phBaseNode : public phRef {
    PH_DECLARE_TYPE_ID("phBaseNode", phRef)

public:
    // A detached node with one reference (its creator's).
    phBaseNode() : m_parent(nullptr), m_child(nullptr), m_sibling(nullptr) {}
    // A detached node with one reference and the source's name id, holding a
    // clone (CreateClone) of each of the source's children, in order.
    phBaseNode(const phBaseNode& source);
    // Drops the reference held on each child: children that nobody else
    // holds are deleted with their subtrees, the others are killed and left
    // detached.
    ~phBaseNode() override;

    // Walks this node's children and the other node's children in step and
    // calls VisitClonePairs on each pair; classes override it to fix up what
    // their copy constructor cannot (links between cloned nodes).
    virtual void VisitClonePairs(phBaseNode* other);
    // Calls WriteTree on each child with the prefix followed by three blanks;
    // the base writes nothing of its own.
    virtual void WriteTree(phFile& file, const char* prefix) const;

    // Links this node under `parent`: as the first child when addFirst is set
    // or the parent has none, else after its last child. The parent takes a
    // reference. A node attached elsewhere moves (its reference moves with
    // it).
    void Attach(phBaseNode* parent, bool addFirst = false);
    // Unlinks the node from its parent and drops the parent's reference (the
    // node is deleted when that was the last).
    void Detach();

    phBaseNode* GetParent() const { return m_parent; }
    phBaseNode* GetChild() const { return m_child; }
    phBaseNode* GetSibling() const { return m_sibling; }

    // Post-order walk: GetFirst is the deepest first child under this node
    // (the first node of its subtree's walk); GetNext is the node after this
    // one (a parent comes after its children; null after the root).
    phBaseNode* GetFirst() const;
    phBaseNode* GetNext() const;
    // The first node of this subtree, in post-order, whose name id is `id`,
    // or null.
    phBaseNode* Find(unsigned id) const;

    // Writes the tree through WriteTree into a new text file; a path that
    // cannot be opened writes nothing.
    void WriteTreeFile(const char* fileName) const;

protected:
    phBaseNode* m_parent;
    phBaseNode* m_child;
    phBaseNode* m_sibling;

private:
    void UnlinkFromParent();
};

template <class T>
class phNode : public phBaseNode {
public:
    phNode() {}
    phNode(const phNode& source) : phBaseNode(source) {}

    // A new T made with T's copy constructor (which clones the children).
    phRef* CreateClone() const override { return new T(*static_cast<const T*>(this)); }

    T* GetParent() const { return static_cast<T*>(m_parent); }
    T* GetChild() const { return static_cast<T*>(m_child); }
    T* GetSibling() const { return static_cast<T*>(m_sibling); }
    T* GetFirst() const { return static_cast<T*>(phBaseNode::GetFirst()); }
    T* GetNext() const { return static_cast<T*>(phBaseNode::GetNext()); }
    T* Find(unsigned id) const { return static_cast<T*>(phBaseNode::Find(id)); }
};

#endif
