#include "filesystem/support/String.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace FileSystem {
namespace {

std::string_view UpToTerminator(const char* text, size_t limit) {
    return {text, limit ? strnlen(text, limit) : 0};
}

}  // namespace

bool StringBase::Assign(const char* text) {
    if (Contains(text)) return Assign(text, m_length);
    Clear();
    return Append(text);
}

bool StringBase::Assign(const char* text, uint32_t count) {
    if (Contains(text)) {
        const std::string_view part = UpToTerminator(text, count);
        m_length = 0;
        Put(part);
        return true;
    }
    Clear();
    return Append(text, count);
}

bool StringBase::Append(const char* text) {
    return text && AppendAll({text});
}

bool StringBase::Append(const char* text, uint32_t count) {
    if (!text) return count == 0;
    if (!Reserve(uint64_t{m_length} + count + 1)) return false;
    Put(UpToTerminator(text, count));
    return true;
}

bool StringBase::AppendChar(char character) {
    return AppendAll({{&character, 1}});
}

bool StringBase::AppendAll(std::initializer_list<std::string_view> parts) {
    uint64_t count = 0;
    for (const std::string_view part : parts) count += part.size();
    if (!MakeRoom(count)) return false;
    for (const std::string_view part : parts) Put(UpToTerminator(part.data(), part.size()));
    return true;
}

void StringBase::Truncate(uint32_t length) {
    m_length = std::min(m_length, length);
    m_data[m_length] = '\0';
}

bool StringBase::EraseFront(uint32_t index) {
    return Assign(m_data + (index < m_length ? index + 1 : m_length));
}

bool StringBase::Reserve(uint64_t capacity) {
    if (capacity <= m_capacity) return true;
    Array<char> larger(m_allocator, capacity, m_tag);
    if (!larger) return false;
    std::memcpy(larger.data(), m_data, m_length + 1);
    m_heap = std::move(larger);
    m_data = m_heap.data();
    m_capacity = m_heap.size();
    return true;
}

bool StringBase::Contains(const char* text) const {
    const std::less_equal<const char*> notAfter;
    return notAfter(m_data, text) && notAfter(text, m_data + m_length);
}

bool StringBase::MakeRoom(uint64_t count) {
    const uint64_t needed = m_length + count + 1;
    if (needed <= m_capacity) return true;
    const uint64_t steps = (needed - m_capacity + m_step - 1) / m_step;
    return Reserve(m_capacity + steps * m_step);
}

void StringBase::Put(std::string_view text) {
    if (!text.empty()) std::memmove(m_data + m_length, text.data(), text.size());
    m_length += static_cast<uint32_t>(text.size());
    m_data[m_length] = '\0';
}

}  // namespace FileSystem
