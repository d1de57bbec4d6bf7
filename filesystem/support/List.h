// Doubly linked lists whose links live in the elements, so that adding an element cannot fail. Not thread-safe.
#pragma once

#include <cstdint>

#include "filesystem/support/Memory.h"

namespace FileSystem {

// The base of an element. A class that stands in two lists at once has two such bases, with different tags.
template <class Tag = void>
class ListNode {
protected:
    ListNode() = default;
    ListNode(const ListNode&) = delete;
    ListNode& operator=(const ListNode&) = delete;
    ~ListNode() = default;

private:
    template <class, class>
    friend class List;

    ListNode* m_previous = nullptr;
    ListNode* m_next = nullptr;
};

// Does not own its elements.
template <class T, class Tag = void>
class List {
    using Node = ListNode<Tag>;

public:
    // The element that an iterator stands on must not be removed.
    struct Iterator {
        T& operator*() const { return *element; }
        void operator++() { element = Next(*element); }
        bool operator==(const Iterator&) const = default;

        T* element;
    };

    List() = default;
    List(const List&) = delete;
    List& operator=(const List&) = delete;

    bool IsEmpty() const { return m_count == 0; }
    uint32_t Count() const { return m_count; }
    // These four give null where there is no such element.
    T* First() const { return static_cast<T*>(m_first); }
    T* Last() const { return static_cast<T*>(m_last); }
    static T* Next(const T& element) { return static_cast<T*>(static_cast<const Node&>(element).m_next); }
    static T* Previous(const T& element) { return static_cast<T*>(static_cast<const Node&>(element).m_previous); }
    Iterator begin() const { return {First()}; }
    Iterator end() const { return {nullptr}; }

    // A null `position` stands for the end.
    void InsertBefore(T* position, T& element) {
        Node& node = element;
        node.m_next = position;
        node.m_previous = node.m_next ? node.m_next->m_previous : m_last;
        (node.m_previous ? node.m_previous->m_next : m_first) = &node;
        (node.m_next ? node.m_next->m_previous : m_last) = &node;
        ++m_count;
    }
    void PushFront(T& element) { InsertBefore(First(), element); }
    void PushBack(T& element) { InsertBefore(nullptr, element); }

    // `element` is in this list.
    void Remove(T& element) {
        Node& node = element;
        (node.m_previous ? node.m_previous->m_next : m_first) = node.m_next;
        (node.m_next ? node.m_next->m_previous : m_last) = node.m_previous;
        node.m_previous = node.m_next = nullptr;
        --m_count;
    }

private:
    Node* m_first = nullptr;
    Node* m_last = nullptr;
    uint32_t m_count = 0;
};

// Owns its elements, which all come from one allocator.
template <class T>
class OwningList : private List<T> {
    using Links = List<T>;

public:
    explicit OwningList(IMemoryAllocator& allocator) : m_allocator(allocator) {}
    ~OwningList() { Clear(); }

    using Links::begin, Links::end;
    using Links::Count, Links::IsEmpty;
    using Links::First, Links::Last, Links::Next, Links::Previous;

    T& InsertBefore(T* position, Owned<T> element) {
        Links::InsertBefore(position, *element);
        return *element.release();
    }
    T& PushFront(Owned<T> element) { return InsertBefore(First(), std::move(element)); }
    T& PushBack(Owned<T> element) { return InsertBefore(nullptr, std::move(element)); }

    Owned<T> Remove(T& element) {
        Links::Remove(element);
        return Owned<T>(&element, {&m_allocator});
    }
    // Null when the list is empty.
    Owned<T> PopFront() { return IsEmpty() ? nullptr : Remove(*First()); }

    void Clear() {
        while (PopFront()) {
        }
    }

private:
    IMemoryAllocator& m_allocator;
};

}  // namespace FileSystem
