#include "core/phTree.h"

// Left and right cases mirror each other: dir 0 is the left side, 1 the
// right.

phRedBackNode* phRedBackNode::Extreme(int dir) const {
    const phRedBackNode* node = this;
    while (node->Child(dir)) node = node->Child(dir);
    return const_cast<phRedBackNode*>(node);
}

phRedBackNode* phRedBackNode::Step(int dir) const {
    if (Child(dir)) return Child(dir)->Extreme(1 - dir);
    const phRedBackNode* node = this;
    phRedBackNode* parent = m_parent;
    while (parent && node == parent->Child(dir)) {
        node = parent;
        parent = parent->m_parent;
    }
    return parent;
}

// Turns the subtree under this node towards `dir`: the child on the other
// side takes this node's place and this node becomes its `dir` child.
void phRedBackNode::Rotate(int dir, phRedBackNode** root) {
    phRedBackNode* pivot = Child(1 - dir);
    Child(1 - dir) = pivot->Child(dir);
    if (pivot->Child(dir)) pivot->Child(dir)->m_parent = this;
    pivot->m_parent = m_parent;
    if (!m_parent)
        *root = pivot;
    else
        m_parent->Child(this == m_parent->m_left ? 0 : 1) = pivot;
    pivot->Child(dir) = this;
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
        int dir = parent == grand->m_left ? 0 : 1;
        phRedBackNode* uncle = grand->Child(1 - dir);
        if (IsRedNode(uncle)) {
            parent->m_color &= ~kRed;
            uncle->m_color &= ~kRed;
            grand->m_color |= kRed;
            node = grand;
            continue;
        }
        if (node == parent->Child(1 - dir)) {  // an inner grandchild goes outside first
            node = parent;
            node->Rotate(dir, root);
            parent = node->m_parent;
        }
        parent->m_color &= ~kRed;
        grand->m_color |= kRed;
        grand->Rotate(1 - dir, root);
    }
    (*root)->m_color &= ~kRed;
}

void phRedBackNode::RemoveFixup(phRedBackNode* parent, phRedBackNode* node, phRedBackNode** root) {
    while (node != *root && !IsRedNode(node) && parent) {
        // A null node is on the side where the parent has no child: the other
        // side holds at least one black node.
        int dir = node == parent->m_left ? 0 : 1;
        phRedBackNode* sibling = parent->Child(1 - dir);
        if (!sibling) break;
        if (sibling->IsRed()) {
            sibling->m_color &= ~kRed;
            parent->m_color |= kRed;
            parent->Rotate(dir, root);
            sibling = parent->Child(1 - dir);
            if (!sibling) break;
        }
        if (!IsRedNode(sibling->m_left) && !IsRedNode(sibling->m_right)) {
            sibling->m_color |= kRed;
            node = parent;
            parent = node->m_parent;
            continue;
        }
        if (!IsRedNode(sibling->Child(1 - dir))) {  // the near child is red: turn it outside
            sibling->Child(dir)->m_color &= ~kRed;
            sibling->m_color |= kRed;
            sibling->Rotate(1 - dir, root);
            sibling = parent->Child(1 - dir);
        }
        sibling->m_color = (sibling->m_color & ~kRed) | (parent->m_color & kRed);
        parent->m_color &= ~kRed;
        if (sibling->Child(1 - dir)) sibling->Child(1 - dir)->m_color &= ~kRed;
        parent->Rotate(dir, root);
        node = *root;
        break;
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
        if (!z->m_parent)
            *root = y;
        else if (z == z->m_parent->m_left)
            z->m_parent->m_left = y;
        else
            z->m_parent->m_right = y;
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
        if (!z->m_parent)
            *root = child;
        else if (z == z->m_parent->m_left)
            z->m_parent->m_left = child;
        else
            z->m_parent->m_right = child;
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
                if (parent->m_left == node)
                    parent->m_left = nullptr;
                else
                    parent->m_right = nullptr;
            }
            node->m_parent = nullptr;
            node->m_color &= ~kInTree;
            node->Kill();
            node->Release();
            node = parent;
        }
    }
}
