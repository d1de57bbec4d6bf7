/*
 * Keeps a red-black tree balanced as nodes are linked and unlinked, and walks it in ascending key
 * order through the parent links. Link hangs a red leaf, and RepairAfterLink clears away a red
 * node under a red parent. Unlink closes the gap that a node leaves, and RepairAfterUnlink makes
 * up for a lost black node. Both repairs rely on a black root and on equally many black nodes on
 * every path down.
 */
#include "filesystem/support/Map.h"

namespace FileSystem {
namespace {

using Node = IdTree::Node;

// A missing child counts as black.
bool IsRed(const Node* node) {
    return node && node->red;
}

int SideOf(const Node* node, const Node* parent) {
    return parent->child[IdTree::kLeft] == node ? IdTree::kLeft : IdTree::kRight;
}

int Opposite(int side) {
    return 1 - side;
}

Node* Leftmost(Node* node) {
    while (node->child[IdTree::kLeft]) node = node->child[IdTree::kLeft];
    return node;
}

void SetChild(Node* parent, int side, Node* child) {
    parent->child[side] = child;
    if (child) child->parent = parent;
}

}  // namespace

Node* IdTree::First() const {
    return m_root ? Leftmost(m_root) : nullptr;
}

Node* IdTree::Next(const Node* node) {
    if (node->child[kRight]) return Leftmost(node->child[kRight]);
    while (node->parent && node->parent->child[kRight] == node) node = node->parent;
    return node->parent;
}

void IdTree::Link(Node* node, Node* parent) {
    if (parent) {
        SetChild(parent, node->key > parent->key ? kRight : kLeft, node);
    } else {
        m_root = node;
    }
    // The node has to arrive red and childless, as its constructor leaves it; a red leaf adds no
    // black node to its path.
    RepairAfterLink(node);
}

void IdTree::Unlink(Node* node) {
    // The place that falls away is that of the node itself or, when it has two children, of its successor.
    Node* leaving = node->child[kLeft] && node->child[kRight] ? Leftmost(node->child[kRight]) : node;
    Node* orphan = leaving->child[kLeft] ? leaving->child[kLeft] : leaving->child[kRight];
    Node* orphanParent = leaving->parent;
    const bool lostBlack = !leaving->red;
    Replace(leaving, orphan);

    if (leaving != node) {
        Replace(node, leaving);
        SetChild(leaving, kLeft, node->child[kLeft]);
        // When the successor was the right child itself, the first Replace has already put the
        // orphan here, so it cannot become its own child.
        SetChild(leaving, kRight, node->child[kRight]);
        leaving->red = node->red;
        if (orphanParent == node) orphanParent = leaving;
    }
    if (lostBlack) RepairAfterUnlink(orphan, orphanParent);
}

// Hangs `replacement` where `node` hangs.
void IdTree::Replace(const Node* node, Node* replacement) {
    (node->parent ? node->parent->child[SideOf(node, node->parent)] : m_root) = replacement;
    if (replacement) replacement->parent = node->parent;
}

// Moves `node` down to `side`; its child on the other side takes its place.
void IdTree::Rotate(Node* node, int side) {
    Node* riser = node->child[Opposite(side)];
    SetChild(node, Opposite(side), riser->child[side]);
    Replace(node, riser);
    SetChild(riser, side, node);
}

// `node` is red, and its parent may be red too.
void IdTree::RepairAfterLink(Node* node) {
    while (IsRed(node->parent)) {
        Node* parent = node->parent;
        // Never null: the root is black, so a red parent is not the root.
        Node* grandparent = parent->parent;
        const int side = SideOf(parent, grandparent);
        grandparent->red = true;

        if (Node* uncle = grandparent->child[Opposite(side)]; IsRed(uncle)) {
            parent->red = uncle->red = false;
            node = grandparent;
            continue;
        }
        if (SideOf(node, parent) != side) {
            Rotate(parent, side);
            std::swap(node, parent);
        }
        // With 1, 2 and 3 linked in that order, 2 turns black and the red 1 goes down to its left.
        parent->red = false;
        Rotate(grandparent, Opposite(side));
    }
    m_root->red = false;
}

// The paths through `node`, which may be missing, lack one black node.
void IdTree::RepairAfterUnlink(Node* node, Node* parent) {
    while (parent && !IsRed(node)) {
        // The side is clear even for a missing node: the other subtree has one black node more, so
        // the sibling exists.
        const int near = SideOf(node, parent);
        const int far = Opposite(near);

        if (parent->child[far]->red) {
            std::swap(parent->red, parent->child[far]->red);
            Rotate(parent, near);
        }
        Node* sibling = parent->child[far];
        if (!IsRed(sibling->child[near]) && !IsRed(sibling->child[far])) {
            // Both sides now lack one black node, so the shortage moves up to the parent.
            sibling->red = true;
            node = parent;
            parent = node->parent;
            continue;
        }
        // The last rotation needs a red far child, so a red near child is first turned into one.
        if (!IsRed(sibling->child[far])) {
            std::swap(sibling->red, sibling->child[near]->red);
            Rotate(sibling, far);
            sibling = parent->child[far];
        }
        sibling->red = parent->red;
        parent->red = sibling->child[far]->red = false;
        Rotate(parent, near);
        return;
    }
    // A red node painted black supplies the missing one; at the root, all paths are short alike
    // and nothing is owed.
    if (node) node->red = false;
}

}  // namespace FileSystem
