#pragma once

#include <algorithm>

#include "filesystem/package/PackageFormat.h"
#include "filesystem/support/List.h"
#include "filesystem/support/Memory.h"

namespace FileSystem {

// A downloaded record that waits to be stored, with a copy of its bytes.
class MergingFile : public ListNode<> {
public:
    // False when the bytes are not as many as the record says, and without memory.
    bool MergeFile(IMemoryAllocator& allocator, const PACKAGE_FILE_INDEX& record, Bytes stored) {
        if (stored.size() != record.storedSize) return false;
        m_record = record;
        m_stored = stored.empty() ? Buffer() : Buffer(allocator, stored.size(), "FileSystem::MergingFile::MergeFile");
        if (m_stored.size() != stored.size()) return false;
        std::copy(stored.begin(), stored.end(), m_stored.begin());
        return true;
    }

    const PACKAGE_FILE_INDEX& Record() const { return m_record; }
    Bytes StoredBytes() const { return m_stored; }

private:
    PACKAGE_FILE_INDEX m_record;
    Buffer m_stored;
};

}  // namespace FileSystem
