#include "filesystem/update/RemoteFile.h"

#include <algorithm>
#include <utility>

#include "filesystem/package/PackageManager.h"
#include "filesystem/package/StoredForm.h"

namespace FileSystem {

RemoteFile::RemoteFile(Owner owner, IRemoteFileOwner& manager, const PackageManager& packages,
                       const DownloadRequest& request)
    : m_owner(owner), m_manager(manager), m_packages(packages), m_request(request), m_ranges(owner.allocator) {}

// ---- Reading ----

uint32_t RemoteFile::Read(void* buffer, uint32_t count) {
    MutexLock lock(m_lock);
    const uint32_t begin = m_cursor.Tell();
    const uint32_t read = m_cursor.Read(m_content, buffer, count);
    HandOut(begin, begin + read);
    return read;
}

bool RemoteFile::Seek(int32_t offset, int origin) {
    MutexLock lock(m_lock);
    // The end is that of the whole content, also while only a part of it can be reached.
    const auto available = static_cast<uint32_t>(m_content.size());
    ReadCursor moved = m_cursor;
    if (!m_content.data() || !moved.Seek(offset, origin, m_size) || moved.Tell() > available) return false;
    m_cursor = moved;
    return true;
}

uint32_t RemoteFile::GetSize() {
    MutexLock lock(m_lock);
    return m_size;
}

const void* RemoteFile::GetBuffer() {
    MutexLock lock(m_lock);
    // The reader may look through the pointer again at any time, as far as the file says is available then.
    m_bufferLent |= m_content.data() && m_status != Status::kLoaded;
    HandOut(0, static_cast<uint32_t>(m_content.size()));
    return m_content.data();
}

uint32_t RemoteFile::GetAvailableSize() {
    MutexLock lock(m_lock);
    return static_cast<uint32_t>(m_content.size());
}

uint32_t RemoteFile::GetDownloadedSize() {
    MutexLock lock(m_lock);
    return m_ranges.Total();
}

float RemoteFile::GetDownloadSpeed() {
    MutexLock lock(m_lock);
    return m_speed;
}

bool RemoteFile::IsPackageOnly() {
    MutexLock lock(m_lock);
    return !m_record || !m_record->IsCheckOut();
}

// Only plain content is readable before the file is loaded, and it lies in the download's buffer.
void RemoteFile::HandOut(uint32_t begin, uint32_t end) {
    if ((begin == end && !m_bufferLent) || !m_content.data() || m_status == Status::kLoaded) return;
    const auto offset = static_cast<uint32_t>(m_content.data() - m_buffer.data());
    m_contentStart = offset;  // a later try that moves it contradicts what lies before it
    if (begin == end) return;
    if (m_handedOutBegin == m_handedOutEnd) m_handedOutBegin = m_handedOutEnd = offset + begin;
    m_handedOutBegin = std::min(m_handedOutBegin, offset + begin);
    m_handedOutEnd = std::max(m_handedOutEnd, offset + end);
}

RemoteFile::Status RemoteFile::GetStatus() const {
    MutexLock lock(m_lock);
    return m_status;
}

bool RemoteFile::HasConcluded() const {
    const Status status = GetStatus();
    return status == Status::kLoaded || status == Status::kFailed;
}

// ---- Filling ----

bool RemoteFile::AddPackagedBuffer(Bytes data, uint32_t position) {
    if (data.empty()) return false;
    MutexLock lock(m_lock);
    if (m_status == Status::kLoaded || m_contradicted) return m_status == Status::kLoaded;

    m_contradicted = Contradicts(data, position);
    if (m_contradicted || !Store(data, position) || !DecodePackagedBuffer()) {
        m_content = {};  // the bytes are kept, so that those which follow meet the same fault
        m_status = Status::kFailed;
        return false;
    }
    if (m_bufferLent) HandOut(0, static_cast<uint32_t>(m_content.size()));
    m_status = IsComplete() ? Status::kLoaded : Status::kDownloading;
    return true;
}

void RemoteFile::ForgetReceivedBytes() {
    MutexLock lock(m_lock);
    if (m_status == Status::kLoaded || m_contradicted) return;
    m_ranges.Clear();
    m_record.reset();
    m_content = {};
    m_size = 0;
}

void RemoteFile::Fail() {
    MutexLock lock(m_lock);
    if (m_status != Status::kLoaded) m_status = Status::kFailed;
}

void RemoteFile::SetDownloadSpeed(float speed) {
    MutexLock lock(m_lock);
    m_speed = speed;
}

// Only a later try can bring other bytes for the same place: within one, each byte comes once.
bool RemoteFile::Contradicts(Bytes data, uint32_t position) const {
    constexpr uint32_t kRecordOffset = kSingleFileHeaderSize - sizeof(PACKAGE_FILE_INDEX);
    return m_contentStart != 0 && (Differs(data, position, kRecordOffset, m_contentStart) ||
                                   Differs(data, position, m_handedOutBegin, m_handedOutEnd));
}

// Whether `data` at `position` brings other bytes than the buffer holds from `begin` to `end`.
bool RemoteFile::Differs(Bytes data, uint32_t position, uint32_t begin, uint32_t end) const {
    const uint64_t dataEnd = uint64_t{position} + data.size();
    if (dataEnd <= begin || position >= end) return false;
    const uint32_t first = std::max(position, begin);
    const auto count = static_cast<uint32_t>(std::min<uint64_t>(dataEnd, end) - first);
    return !std::equal(m_buffer.begin() + first, m_buffer.begin() + first + count, data.begin() + (first - position));
}

bool RemoteFile::Store(Bytes data, uint32_t position) {
    if (!RangeFits(position, data.size(), m_request.totalSize)) return false;
    if (!m_buffer)
        m_buffer = Buffer(m_owner.allocator, m_request.totalSize, "FileSystem::RemoteFile::AddPackagedBuffer");
    if (!m_buffer) return false;
    // A reader may be looking at what it has taken, without a lock; a try that brings those bytes again brings the
    // same, so they are left as they are.
    const uint32_t end = position + static_cast<uint32_t>(data.size());
    const uint32_t keptBegin = std::clamp(m_handedOutBegin, position, end);
    const uint32_t keptEnd = std::clamp(m_handedOutEnd, keptBegin, end);
    std::copy(data.begin(), data.begin() + (keptBegin - position), m_buffer.begin() + position);
    std::copy(data.begin() + (keptEnd - position), data.end(), m_buffer.begin() + keptEnd);
    return m_ranges.MergeFileDataRange(position, end);
}

// Makes as much of the content readable as the bytes before the first gap allow.
bool RemoteFile::DecodePackagedBuffer() {
    const Bytes arrived = m_buffer.Span().first(m_ranges.Contiguous());
    if (arrived.size() < kSingleFileHeaderSize) return !IsComplete();

    if (!m_record) {
        const std::optional<DownloadDirectory> directory = DownloadDirectory::Check(m_request, arrived);
        if (!directory) return false;
        m_record = (*directory)[0];
        m_size = ConvertType() != 0 ? 0 : m_record->originalSize;
    }

    const Bytes stored = arrived.subspan(kSingleFileHeaderSize);
    if (IsComplete() && !m_record->MatchesContent(stored)) return false;
    if (StoredForm::Of(*m_record).IsPlain() && ConvertType() == 0) return ExposePlainContent(stored);
    return !IsComplete() || UnpackContent();
}

bool RemoteFile::ExposePlainContent(Bytes stored) {
    uint32_t headerSize = 0;
    if (m_record->IsCheckOut()) {
        const std::optional<CHECK_OUT_HEADER> header = CHECK_OUT_HEADER::Parse(stored);
        if (!header) return !IsComplete();
        headerSize = header->Size();
    }
    m_content = stored.subspan(headerSize);
    // A reader takes the size for the room behind GetBuffer.
    return m_size == m_request.totalSize - kSingleFileHeaderSize - headerSize;
}

bool RemoteFile::UnpackContent() {
    // The download's buffer is borrowed and not given away, so that it is still there should this fail.
    Unpacker unpacker(m_owner, StoredForm::Of(*m_record), m_buffer.Span().subspan(kSingleFileHeaderSize),
                      "FileSystem::RemoteFile::DecodePackagedBuffer");
    if (m_record->originalSize == 0) {
        m_content = m_buffer.Span().last(0);
        return unpacker.Open() == Unpacker::Result::kOk;
    }
    if (unpacker.Unpack() != Unpacker::Result::kOk || !unpacker.HasOriginalSize()) return false;

    // Content that the host cannot convert is served as it is.
    if (Buffer converted = m_packages.ConvertFileContent(ConvertType(), unpacker.Body())) {
        m_content = converted;
        m_buffer = std::move(converted);
    } else {
        m_content = unpacker.Body();
        if (unpacker.OwnsBytes()) m_buffer = unpacker.TakeBuffer();
    }
    m_size = static_cast<uint32_t>(m_content.size());
    return true;
}

uint32_t RemoteFile::ConvertType() const {
    return m_packages.HasContentConverter() ? m_record->ConvertType() : 0;
}

}  // namespace FileSystem
