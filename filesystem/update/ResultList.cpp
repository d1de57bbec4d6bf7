/*
 * Collects names in one string joined by ";" and hands them back from the front, in pieces that
 * fit the caller's buffer.
 */
#include "filesystem/update/ResultList.h"

#include <string_view>

namespace FileSystem {

void ResultList::Init(bool keep) {
    constexpr uint32_t kInitialCapacity = 1024;
    MutexLock lock(m_lock);
    m_keep = keep;
    if (keep) m_names.Reserve(kInitialCapacity);
}

bool ResultList::Add(const char* name) {
    if (!name) return false;
    MutexLock lock(m_lock);
    // True although nothing is stored: UpdateGroup::Update keeps a request queued until Add
    // succeeds.
    if (!m_keep) return true;

    // Growing in the string's own steps of four bytes would copy a long list once for every name.
    const std::string_view text = name;
    // sizeof ";" is 2, for the separator and the terminating zero.
    const uint64_t needed = uint64_t{m_names.Length()} + text.size() + sizeof ";";
    if (needed > m_names.Capacity() && !m_names.Reserve(2 * needed)) return false;
    return m_names.AppendAll({m_names.IsEmpty() ? "" : ";", text});
}

bool ResultList::Pop(char* buffer, uint32_t size) {
    if (!buffer || size == 0) return false;
    MutexLock lock(m_lock);

    const std::string_view names = m_names.View();
    // A text shorter than the buffer goes whole. Otherwise the cut is the last ";" within size - 1
    // bytes: "ab;cd;ef" with size 7 gives "ab;cd".
    const size_t length = names.size() < size ? names.size() : names.substr(0, size - 1).rfind(';');
    if (length == names.npos) {
        buffer[0] = '\0';
        return false;
    }
    buffer[names.copy(buffer, length)] = '\0';
    return m_names.EraseFront(static_cast<uint32_t>(length));
}

}  // namespace FileSystem
