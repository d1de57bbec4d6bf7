// The list of base URLs. The preferred ones always stand in front of the others.
#include "filesystem/support/FileName.h"
#include "filesystem/update/net/UpdateServer.h"

namespace FileSystem {
namespace {

using BaseUrls = OwningList<BaseUrl>;

constexpr uint32_t kLargestDraw = 32767;
// The rate, in bytes per second, at which a weight tends to 1.
constexpr float kFullRate = 1 << 18;

bool IsEligible(const BaseUrl& entry, bool usableOnly) {
    return entry.usable || !usableOnly;
}

// The preferred entry that a draw falls on when each takes as much room as it weighs.
const BaseUrl* Pick(const BaseUrls& entries, uint32_t draw, bool usableOnly) {
    const auto takesPart = [&](const BaseUrl& entry) { return entry.preferred && IsEligible(entry, usableOnly); };
    double total = 0;
    for (const BaseUrl& entry : entries) total += takesPart(entry) ? entry.weight : 0;

    const double threshold = draw * total / kLargestDraw;
    const BaseUrl* pick = nullptr;
    double sum = 0;
    for (const BaseUrl& entry : entries) {
        if (!takesPart(entry)) continue;
        pick = &entry;
        sum += entry.weight;
        if (sum >= threshold) break;
    }
    return pick;
}

// Two neighbours of one kind change places when the second weighs more.
void PutHeavierFirst(BaseUrls& entries, BaseUrl* first, BaseUrl* second) {
    if (first && second && first->preferred == second->preferred && first->weight < second->weight) {
        entries.InsertBefore(first, entries.Remove(*second));
    }
}

// Both walk against the way that an entry may move, so that none is met twice.
void Reward(BaseUrls& entries, FileId id, float bytesPerSecond) {
    for (BaseUrl* next = entries.First(); next;) {
        BaseUrl& entry = *std::exchange(next, BaseUrls::Next(*next));
        const float weight = 0.5f * entry.weight + 0.2f + 0.3f * (bytesPerSecond / kFullRate);
        if (entry.id == id && weight > entry.weight) {
            entry.weight = weight;
            PutHeavierFirst(entries, BaseUrls::Previous(entry), &entry);
        }
    }
}

void Penalize(BaseUrls& entries, FileId id, bool markUsable) {
    for (BaseUrl* next = entries.Last(); next;) {
        BaseUrl& entry = *std::exchange(next, BaseUrls::Previous(*next));
        if (entry.id != id) continue;
        entry.usable |= markUsable;
        entry.weight *= 0.7f;
        PutHeavierFirst(entries, &entry, BaseUrls::Next(entry));
    }
}

}  // namespace

Owned<BaseUrl> UpdateServer::AddBaseUrl(std::string_view url, bool preferred) {
    auto entry = New<BaseUrl>(m_owner.allocator, "FileSystem::UpdateServer::AddBaseUrl", m_owner.allocator);
    if (!entry || !entry->url.Assign(url)) return nullptr;
    entry->id = HashFileName(url);
    entry->preferred = preferred;
    return entry;
}

bool UpdateServer::InsertBaseUrl(std::string_view url, bool preferred) {
    Owned<BaseUrl> entry = url.empty() ? nullptr : AddBaseUrl(url, preferred);
    if (!entry) return false;
    MutexLock lock(m_lock);
    BaseUrl* position = preferred ? m_baseUrls.First() : nullptr;
    while (position && position->preferred) position = BaseUrls::Next(*position);
    m_baseUrls.InsertBefore(position, std::move(entry));
    return true;
}

void UpdateServer::ClearBaseUrls() {
    MutexLock lock(m_lock);
    m_baseUrls.Clear();
}

bool UpdateServer::GetBaseUrlList(StringBase& list, bool usableOnly) {
    list.Clear();
    MutexLock lock(m_lock);
    const BaseUrl* pick = Pick(m_baseUrls, m_random() % (kLargestDraw + 1), usableOnly);
    if (pick && !list.AppendAll({pick->url.View(), ";"})) return false;
    for (const BaseUrl& entry : m_baseUrls) {
        if (&entry != pick && IsEligible(entry, usableOnly) && !list.AppendAll({entry.url.View(), ";"})) return false;
    }
    return !list.IsEmpty();
}

bool UpdateServer::HasUsableUrl() const {
    MutexLock lock(m_lock);
    for (const BaseUrl& entry : m_baseUrls) {
        // Where there are preferred URLs, only they count.
        if (entry.usable && entry.preferred == m_baseUrls.First()->preferred) return true;
    }
    return false;
}

bool UpdateServer::ReportResult(const char* url, float bytesPerSecond, bool ok, bool markUsable) {
    if (!url) return false;
    MutexLock lock(m_lock);
    if (ok) {
        Reward(m_baseUrls, HashFileName(url), bytesPerSecond);
    } else {
        Penalize(m_baseUrls, HashFileName(url), markUsable);
    }
    return true;
}

}  // namespace FileSystem
