#pragma once

#include <utility>

#include "filesystem/support/FixedText.h"
#include "filesystem/support/Memory.h"

namespace FileSystem {

// The part of a Map that does not depend on the values: a red-black tree of nodes that it does not own.
// Nodes are relinked and never copied.
class IdTree {
public:
    enum Side { kLeft, kRight };

    struct Node {
        explicit Node(FileId id) : key(id) {}

        const FileId key;
        Node* child[2] = {};
        Node* parent = nullptr;
        bool red = true;
    };

    // Where a key is, or where it would go.
    struct Place {
        Node* node;
        Node* parent;
    };

    Place Search(FileId key) const {
        Place place = {m_root, nullptr};
        while (place.node && place.node->key != key) place = {place.node->child[key > place.node->key], place.node};
        return place;
    }

    // Two searches for one key, side by side. A step of a search in a large tree mostly waits for memory, and two
    // steps that are taken together wait at once.
    static std::pair<Node*, Node*> SearchBoth(const IdTree& first, const IdTree& second, FileId key) {
        Node* here = first.m_root;
        Node* there = second.m_root;
        while (here && there && here->key != key && there->key != key) {
            here = here->child[key > here->key];
            there = there->child[key > there->key];
        }
        return {SearchFrom(here, key), SearchFrom(there, key)};
    }

    Node* Root() const { return m_root; }
    Node* First() const;
    static Node* Next(const Node* node);

    // `parent` comes from a Search for the node's key that found nothing.
    void Link(Node* node, Node* parent);
    void Unlink(Node* node);
    // Empties the tree and returns its root.
    Node* Detach() { return std::exchange(m_root, nullptr); }

private:
    static Node* SearchFrom(Node* node, FileId key) {
        while (node && node->key != key) node = node->child[key > node->key];
        return node;
    }

    void Replace(const Node* node, Node* replacement);
    void Rotate(Node* node, int side);
    void RepairAfterLink(Node* node);
    void RepairAfterUnlink(Node* node, Node* parent);

    Node* m_root = nullptr;
};

// Values by id, in ascending order. A value stays at its address until its entry is erased. A failed allocation
// gives null and leaves the map as it was. Not thread-safe.
//
// `kValueName` is how the allocation tags spell V.
template <class V, FixedText kValueName>
class Map {
public:
    struct Node : IdTree::Node {
        Node(FileId id, V&& initial) : IdTree::Node(id), value(std::move(initial)) {}

        V value;
    };

    // The entry that an iterator stands on must not be erased.
    struct Iterator {
        Node& operator*() const { return *node; }
        void operator++() { node = Next(node); }
        bool operator==(const Iterator&) const = default;

        Node* node;
    };

    explicit Map(IMemoryAllocator& allocator) : m_allocator(allocator) {}
    Map(const Map&) = delete;
    Map& operator=(const Map&) = delete;
    ~Map() { Clear(); }

    // Adds an entry. Null, and no change, when the key is there already.
    V* Insert(FileId key, V value) {
        const IdTree::Place place = m_tree.Search(key);
        return place.node ? nullptr : Add(key, std::move(value), place.parent, kInsertTag.text);
    }

    // Where a key's value is, or where it would go. It holds until the map changes.
    struct Spot {
        V* Value() const { return ValueOf(place.node); }

        IdTree::Place place;
    };

    Spot Search(FileId key) const { return {m_tree.Search(key)}; }

    // Adds an entry or overwrites its value.
    V* Set(FileId key, V value) { return Set(Search(key), key, std::move(value)); }
    // The same at the key's spot, which saves a second search.
    V* Set(const Spot& spot, FileId key, V value) {
        if (V* known = spot.Value()) return &(*known = std::move(value));
        return Add(key, std::move(value), spot.place.parent, kSetTag.text);
    }

    V* Find(FileId key) const { return ValueOf(m_tree.Search(key).node); }

    // Looks the key up here and in another map at once.
    template <class W, FixedText kOtherValueName>
    std::pair<V*, W*> FindAlongside(const Map<W, kOtherValueName>& other, FileId key) const {
        const auto [here, there] = IdTree::SearchBoth(m_tree, other.m_tree, key);
        return {ValueOf(here), Map<W, kOtherValueName>::ValueOf(there)};
    }

    Node* FindNode(FileId key) const { return static_cast<Node*>(m_tree.Search(key).node); }
    Node* First() const { return static_cast<Node*>(m_tree.First()); }
    static Node* Next(const Node* node) { return static_cast<Node*>(IdTree::Next(node)); }
    Iterator begin() const { return {First()}; }
    Iterator end() const { return {nullptr}; }
    bool IsEmpty() const { return m_tree.Root() == nullptr; }
    uint32_t Count() const { return m_count; }

    // A null node is ignored, so that Erase(FindNode(key)) is always right.
    void Erase(Node* node) {
        if (!node) return;
        m_tree.Unlink(node);
        DeleteWithAllocator(node, m_allocator);
        --m_count;
    }

    void Clear() {
        DeleteSubtree(m_tree.Detach());
        m_count = 0;
    }

private:
    template <class, FixedText>
    friend class Map;

    static V* ValueOf(IdTree::Node* node) { return node ? &static_cast<Node*>(node)->value : nullptr; }

    static constexpr FixedText kName = FixedText("FileSystem::Map<unsigned __int64,") + kValueName;
    static constexpr FixedText kInsertTag = kName + FixedText(">::Insert");
    static constexpr FixedText kSetTag = kName + FixedText(">::Set");

    V* Add(FileId key, V&& value, IdTree::Node* parent, AllocationTag tag) {
        Node* node = New<Node>(m_allocator, tag, key, std::move(value)).release();
        if (!node) return nullptr;
        m_tree.Link(node, parent);
        ++m_count;
        return &node->value;
    }

    void DeleteSubtree(IdTree::Node* node) {
        if (!node) return;
        for (IdTree::Node* child : node->child) DeleteSubtree(child);
        DeleteWithAllocator(static_cast<Node*>(node), m_allocator);
    }

    IMemoryAllocator& m_allocator;
    IdTree m_tree;
    uint32_t m_count = 0;
};

}  // namespace FileSystem
