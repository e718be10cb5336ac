/*
 * Maintains a tree through parent, first-child and sibling links, with one reference held for each
 * linked node. Attach takes that reference and Detach or the parent's destructor gives it back,
 * while UnlinkFromParent alters only the links and leaves the count to its caller. GetFirst and
 * GetNext together give the post-order walk that Find runs on.
 */
#include "core/phBaseNode.h"

#include <cstdio>

phBaseNode::phBaseNode(const phBaseNode& source)
    : phRef(source), m_parent(nullptr), m_child(nullptr), m_sibling(nullptr) {
    phBaseNode* last = nullptr;
    for (phBaseNode* child = source.m_child; child; child = child->m_sibling) {
        phBaseNode* clone = static_cast<phBaseNode*>(child->CreateClone());
        if (!clone) continue;  // a class that cannot be copied leaves a gap
        // The chain keeps the clone's creation reference.
        clone->m_parent = this;
        clone->m_sibling = nullptr;
        if (last)
            last->m_sibling = clone;
        else
            m_child = clone;
        last = clone;
    }
}

phBaseNode::~phBaseNode() {
    // Destroyed while still linked (released below the parent's reference):
    // leave the parent's chain intact rather than dangling.
    if (m_parent) UnlinkFromParent();
    phBaseNode* child = m_child;
    m_child = nullptr;
    while (child) {
        phBaseNode* next = child->m_sibling;
        // The links are cleared before Release so that a child deleted there does not try to
        // unlink itself from this node; next is read earlier because the child may be gone.
        child->m_parent = nullptr;
        child->m_sibling = nullptr;
        if (child->GetRefCount() > 1) child->Kill();
        child->Release();
        child = next;
    }
}

void phBaseNode::VisitClonePairs(phBaseNode* other) {
    phBaseNode* mine = m_child;
    phBaseNode* theirs = other ? other->m_child : nullptr;
    for (; mine && theirs; mine = mine->m_sibling, theirs = theirs->m_sibling) mine->VisitClonePairs(theirs);
}

void phBaseNode::WriteTree(phFile& file, const char* prefix) const {
    char childPrefix[1024];
    std::snprintf(childPrefix, sizeof childPrefix, "%s   ", prefix ? prefix : "");
    for (phBaseNode* child = m_child; child; child = child->m_sibling) child->WriteTree(file, childPrefix);
}

void phBaseNode::WriteTreeFile(const char* fileName) const {
    phFile file(fileName, "w");
    if (file.IsOpen()) WriteTree(file, "");
}

void phBaseNode::UnlinkFromParent() {
    // link points at the pointer that leads to this node, so a first child and a later one are
    // removed by the same write.
    phBaseNode** link = &m_parent->m_child;
    while (*link && *link != this) link = &(*link)->m_sibling;
    if (*link) *link = m_sibling;
    m_parent = nullptr;
    m_sibling = nullptr;
}

void phBaseNode::Attach(phBaseNode* parent, bool addFirst) {
    if (m_parent)
        UnlinkFromParent();  // moving: the parent's reference moves along
    else
        AddRef();
    m_parent = parent;
    if (!parent->m_child || addFirst) {
        m_sibling = parent->m_child;
        parent->m_child = this;
    } else {
        phBaseNode* last = parent->m_child;
        while (last->m_sibling) last = last->m_sibling;
        last->m_sibling = this;
        m_sibling = nullptr;
    }
}

void phBaseNode::Detach() {
    if (!m_parent) return;
    UnlinkFromParent();
    // Comes last, since it may delete this node.
    Release();
}

phBaseNode* phBaseNode::GetFirst() const {
    const phBaseNode* node = this;
    while (node->m_child) node = node->m_child;
    return const_cast<phBaseNode*>(node);
}

phBaseNode* phBaseNode::GetNext() const {
    // For a root with children A and B, where A has child C, the order is C, A, B, root.
    if (m_sibling) return m_sibling->GetFirst();
    return m_parent;
}

phBaseNode* phBaseNode::Find(unsigned id) const {
    for (phBaseNode* node = GetFirst();; node = node->GetNext()) {
        if (node->m_nameId == id) return node;
        // Tested after the id, so this node can match too; without it GetNext would climb out of
        // the subtree.
        if (node == this) return nullptr;
    }
}
