#pragma once

#include <cstdint>

#include "filesystem/platform/Mutex.h"
#include "filesystem/support/String.h"

namespace FileSystem {

// Names that wait for the host to collect them, joined by ";". Thread-safe; only the allocator is called under its
// lock.
class ResultList {
public:
    explicit ResultList(IMemoryAllocator& allocator) : m_names(allocator) {}

    // A list that is not kept stays empty.
    void Init(bool keep);
    // False without memory.
    bool Add(const char* name);
    // Moves as many whole names as fit into the buffer. False, with an empty text, when the first does not.
    bool Pop(char* buffer, uint32_t size);

private:
    Mutex m_lock;
    String<4> m_names GUARDED_BY(m_lock);
    bool m_keep GUARDED_BY(m_lock) = false;
};

// How the requests of one kind, files or resource groups, have ended.
struct ResultLists {
    explicit ResultLists(IMemoryAllocator& allocator) : finished(allocator), failed(allocator) {}

    ResultList finished;
    ResultList failed;
};

}  // namespace FileSystem
