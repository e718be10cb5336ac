#include "core/phTree.h"

phRedBackNode* phRedBackNode::Minimum() const {
    const phRedBackNode* node = this;
    while (node->m_left) node = node->m_left;
    return const_cast<phRedBackNode*>(node);
}

phRedBackNode* phRedBackNode::Maximum() const {
    const phRedBackNode* node = this;
    while (node->m_right) node = node->m_right;
    return const_cast<phRedBackNode*>(node);
}

phRedBackNode* phRedBackNode::Next() const {
    if (m_right) return m_right->Minimum();
    const phRedBackNode* node = this;
    phRedBackNode* parent = m_parent;
    while (parent && node == parent->m_right) {
        node = parent;
        parent = parent->m_parent;
    }
    return parent;
}

phRedBackNode* phRedBackNode::Prev() const {
    if (m_left) return m_left->Maximum();
    const phRedBackNode* node = this;
    phRedBackNode* parent = m_parent;
    while (parent && node == parent->m_left) {
        node = parent;
        parent = parent->m_parent;
    }
    return parent;
}

void phRedBackNode::RotateLeft(phRedBackNode** root) {
    phRedBackNode* pivot = m_right;
    m_right = pivot->m_left;
    if (pivot->m_left) pivot->m_left->m_parent = this;
    pivot->m_parent = m_parent;
    if (!m_parent) *root = pivot;
    else if (this == m_parent->m_left) m_parent->m_left = pivot;
    else m_parent->m_right = pivot;
    pivot->m_left = this;
    m_parent = pivot;
}

void phRedBackNode::RotateRight(phRedBackNode** root) {
    phRedBackNode* pivot = m_left;
    m_left = pivot->m_right;
    if (pivot->m_right) pivot->m_right->m_parent = this;
    pivot->m_parent = m_parent;
    if (!m_parent) *root = pivot;
    else if (this == m_parent->m_right) m_parent->m_right = pivot;
    else m_parent->m_left = pivot;
    pivot->m_right = this;
    m_parent = pivot;
}

namespace {
inline bool IsRedNode(const phRedBackNode* node) { return node && node->IsRed(); }
}  // namespace

void phRedBackNode::InsertFixup(phRedBackNode** root) {
    phRedBackNode* node = this;
    while (node != *root && node->m_parent->IsRed()) {
        phRedBackNode* parent = node->m_parent;
        phRedBackNode* grand = parent->m_parent;  // exists: a red parent is not the root
        if (parent == grand->m_left) {
            phRedBackNode* uncle = grand->m_right;
            if (IsRedNode(uncle)) {
                parent->m_color &= ~kRed;
                uncle->m_color &= ~kRed;
                grand->m_color |= kRed;
                node = grand;
                continue;
            }
            if (node == parent->m_right) {
                node = parent;
                node->RotateLeft(root);
                parent = node->m_parent;
            }
            parent->m_color &= ~kRed;
            grand->m_color |= kRed;
            grand->RotateRight(root);
        } else {
            phRedBackNode* uncle = grand->m_left;
            if (IsRedNode(uncle)) {
                parent->m_color &= ~kRed;
                uncle->m_color &= ~kRed;
                grand->m_color |= kRed;
                node = grand;
                continue;
            }
            if (node == parent->m_left) {
                node = parent;
                node->RotateRight(root);
                parent = node->m_parent;
            }
            parent->m_color &= ~kRed;
            grand->m_color |= kRed;
            grand->RotateLeft(root);
        }
    }
    (*root)->m_color &= ~kRed;
}

void phRedBackNode::RemoveFixup(phRedBackNode* parent, phRedBackNode* node, phRedBackNode** root) {
    while (node != *root && !IsRedNode(node) && parent) {
        if (node == parent->m_left) {
            phRedBackNode* sibling = parent->m_right;
            if (!sibling) break;
            if (sibling->IsRed()) {
                sibling->m_color &= ~kRed;
                parent->m_color |= kRed;
                parent->RotateLeft(root);
                sibling = parent->m_right;
                if (!sibling) break;
            }
            if (!IsRedNode(sibling->m_left) && !IsRedNode(sibling->m_right)) {
                sibling->m_color |= kRed;
                node = parent;
                parent = node->m_parent;
            } else {
                if (!IsRedNode(sibling->m_right)) {
                    sibling->m_left->m_color &= ~kRed;
                    sibling->m_color |= kRed;
                    sibling->RotateRight(root);
                    sibling = parent->m_right;
                }
                sibling->m_color = (sibling->m_color & ~kRed) | (parent->m_color & kRed);
                parent->m_color &= ~kRed;
                if (sibling->m_right) sibling->m_right->m_color &= ~kRed;
                parent->RotateLeft(root);
                node = *root;
                break;
            }
        } else {
            phRedBackNode* sibling = parent->m_left;
            if (!sibling) break;
            if (sibling->IsRed()) {
                sibling->m_color &= ~kRed;
                parent->m_color |= kRed;
                parent->RotateRight(root);
                sibling = parent->m_left;
                if (!sibling) break;
            }
            if (!IsRedNode(sibling->m_left) && !IsRedNode(sibling->m_right)) {
                sibling->m_color |= kRed;
                node = parent;
                parent = node->m_parent;
            } else {
                if (!IsRedNode(sibling->m_left)) {
                    sibling->m_right->m_color &= ~kRed;
                    sibling->m_color |= kRed;
                    sibling->RotateLeft(root);
                    sibling = parent->m_left;
                }
                sibling->m_color = (sibling->m_color & ~kRed) | (parent->m_color & kRed);
                parent->m_color &= ~kRed;
                if (sibling->m_left) sibling->m_left->m_color &= ~kRed;
                parent->RotateRight(root);
                node = *root;
                break;
            }
        }
    }
    if (node) node->m_color &= ~kRed;
}

void phRedBackNode::Remove(phRedBackNode** root) {
    Kill();
    m_color &= ~kInTree;

    phRedBackNode* z = this;
    phRedBackNode* child;        // what takes the removed position
    phRedBackNode* childParent;  // its parent afterwards
    bool removedBlack;

    if (z->m_left && z->m_right) {
        // y, the successor, takes z's place in the tree: nodes are relinked,
        // never copied, so every other node stays where it is.
        phRedBackNode* y = z->m_right->Minimum();
        child = y->m_right;
        if (y->m_parent == z) {
            childParent = y;
        } else {
            childParent = y->m_parent;
            childParent->m_left = child;
            if (child) child->m_parent = childParent;
            y->m_right = z->m_right;
            y->m_right->m_parent = y;
        }
        y->m_left = z->m_left;
        y->m_left->m_parent = y;
        y->m_parent = z->m_parent;
        if (!z->m_parent) *root = y;
        else if (z == z->m_parent->m_left) z->m_parent->m_left = y;
        else z->m_parent->m_right = y;
        // y and z exchange colours: the colour now on z is the one that left
        // y's old place.
        unsigned char yRed = y->m_color & kRed;
        y->m_color = (y->m_color & ~kRed) | (z->m_color & kRed);
        z->m_color = (z->m_color & ~kRed) | yRed;
        removedBlack = !yRed;
    } else {
        child = z->m_left ? z->m_left : z->m_right;
        childParent = z->m_parent;
        if (child) child->m_parent = childParent;
        if (!z->m_parent) *root = child;
        else if (z == z->m_parent->m_left) z->m_parent->m_left = child;
        else z->m_parent->m_right = child;
        removedBlack = !(z->m_color & kRed);
    }
    if (removedBlack && *root) RemoveFixup(childParent, child, root);

    z->m_left = nullptr;
    z->m_right = nullptr;
    z->m_parent = nullptr;
    z->Release();
}

void phRedBackNode::RemoveAll() {
    phRedBackNode* node = this;
    while (node->m_parent) node = node->m_parent;
    // Post order without a stack: descend to a leaf, release it, climb.
    while (node) {
        if (node->m_left) {
            node = node->m_left;
        } else if (node->m_right) {
            node = node->m_right;
        } else {
            phRedBackNode* parent = node->m_parent;
            if (parent) {
                if (parent->m_left == node) parent->m_left = nullptr;
                else parent->m_right = nullptr;
            }
            node->m_parent = nullptr;
            node->m_color &= ~kInTree;
            node->Kill();
            node->Release();
            node = parent;
        }
    }
}
