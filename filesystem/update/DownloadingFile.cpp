#include "filesystem/update/DownloadingFile.h"

#include <algorithm>
#include <cstdio>

namespace FileSystem {

// ---- DownloadBlock ----

bool DownloadingFile::DownloadBlock::OnData(Bytes data) {
    // Asking for the same bytes again would not help: the fault may lie in those that were taken before.
    return (!data.empty() && m_file.OnData(*this, data)) || FailFile();
}

// A mirror whose copy is shorter than the server announced cannot serve any block of it, however often it is asked.
// A longer copy may still hold the right bytes, which the checks will tell.
bool DownloadingFile::DownloadBlock::OnFileSize(uint64_t size) {
    return size >= m_file.m_request.totalSize || FailFile();
}

bool DownloadingFile::DownloadBlock::FailFile() {
    MutexLock lock(m_file.m_lock);
    m_file.m_status = Status::kFailed;
    if (m_downloader) {
        m_file.m_suspectBaseUrl = m_downloader->CurrentBaseUrlId();
        m_downloader->RequestCancel();
    }
    return false;
}

bool DownloadingFile::DownloadBlock::OnSpeed(const char* url, float bytesPerSecond, bool ok, bool markUsable) {
    return m_file.m_owner.ReportResult(url, bytesPerSecond, ok, markUsable);
}

void DownloadingFile::DownloadBlock::OnFinish(bool ok) {
    m_entry = {};
    {
        MutexLock lock(m_file.m_lock);
        m_done = true;
        if (!ok) m_file.m_status = Status::kFailed;
    }
    m_file.m_owner.WakeUpdateThread();
}

// ---- Beginning an attempt ----

DownloadingFile::DownloadingFile(IMemoryAllocator& allocator, IDownloadOwner& owner, const DownloadRequest& request)
    : m_allocator(allocator), m_owner(owner), m_request(request), m_blocks(allocator) {}

bool DownloadingFile::DownloadFile() {
    Reset();
    if (!m_request.HasPossibleSizes()) {
        // It is the download that fails and not its set-up, so that the file is reported like any other.
        Fail();
        return true;
    }
    m_kind = ChooseKind();
    if (CreateFirstBlocks()) return true;
    Fail();
    return false;
}

void DownloadingFile::Reset() {
    RequestCancel();
    for (DownloadBlock* block = NextBlock(nullptr); block; block = NextBlock(block)) ReleaseDownloader(*block);
    m_directory.reset();
    {
        // The buffer goes before the blocks: AddRemoteFile walks them only while there is one.
        MutexLock lock(m_listenerLock);
        m_buffer = {};
        m_storedBytes = 0;
        for (RemoteFile& remote : m_remoteFiles) remote.ForgetReceivedBytes();
    }
    MutexLock lock(m_lock);
    m_blocks.Clear();
    m_status = Status::kRunning;
    m_downloadedBytes = 0;
}

DownloadingFile::Kind DownloadingFile::ChooseKind() const {
    if (m_request.totalSize <= BlockSize()) return Kind::kOnePiece;
    const bool rangesUsable = !m_request.noRange && m_owner.HasUsableUrl();
    if (m_request.isGroup) return rangesUsable ? Kind::kGroupInRanges : Kind::kGroupStreamed;
    return rangesUsable ? Kind::kFileInBlocks : Kind::kOnePiece;
}

uint32_t DownloadingFile::BlockSize() const {
    return std::max(m_owner.BlockSize(), m_request.headerSize);
}

bool DownloadingFile::CreateFirstBlocks() {
    const AllocationTag tag = "FileSystem::DownloadingFile::DownloadFile";
    const uint32_t total = m_request.totalSize;
    if (m_kind == Kind::kGroupInRanges) return AddBlock({.length = m_request.headerSize}, tag);

    // Blocks of equal length end together; the first takes the remainder.
    const uint32_t count = m_kind == Kind::kFileInBlocks ? (total - 1) / BlockSize() + 1 : 1;
    for (uint32_t offset = 0; offset < total;) {
        const uint32_t length = total / count + (offset == 0 ? total % count : 0);
        if (!AddBlock({.offset = offset, .length = length}, tag)) return false;
        offset += length;
    }
    return true;
}

bool DownloadingFile::AddBlock(const Extent& extent, AllocationTag tag) {
    Owned<DownloadBlock> block = New<DownloadBlock>(m_allocator, tag, *this, extent);
    if (!block) return false;
    MutexLock lock(m_lock);
    m_blocks.PushBack(std::move(block));
    return true;
}

// ---- Driving it ----

void DownloadingFile::StartBlocks() {
    if (GetStatus() != Status::kRunning) return;

    // A group's header block adds the data blocks before it is done, so a walk that finds it done finds them too.
    bool allDone = true;
    for (DownloadBlock* block = NextBlock(nullptr); block; block = NextBlock(block)) {
        if (IsBlockDone(*block)) {
            ReleaseDownloader(*block);
            continue;
        }
        allDone = false;
        if (!block->m_downloader && !StartBlock(*block)) return;
    }
    if (allDone) Conclude();
}

bool DownloadingFile::StartBlock(DownloadBlock& block) {
    block.m_downloader = m_owner.TakeDownloader();
    if (!block.m_downloader) return false;
    AvoidSuspectBaseUrl(*block.m_downloader);

    char remoteName[64];
    std::snprintf(remoteName, sizeof remoteName, "%016llx_%u_%u.pak", m_request.id, m_request.fromVersion,
                  m_request.toVersion);
    const bool ranged = m_kind == Kind::kFileInBlocks || m_kind == Kind::kGroupInRanges;
    if (block.m_downloader->StartTask(block, remoteName, block.Offset(), block.Length(), !ranged)) {
        return true;
    }
    ReleaseDownloader(block);
    Fail();
    return false;
}

void DownloadingFile::ReleaseDownloader(DownloadBlock& block) {
    if (!block.m_downloader) return;
    block.m_downloader->CancelTask();  // also after a finished task: the worker may still be inside OnFinish
    // There may be no next attempt, and the downloader's next file would meet the same mirror.
    if (GetStatus() == Status::kFailed) AvoidSuspectBaseUrl(*block.m_downloader);
    m_owner.ReturnDownloader(std::move(block.m_downloader));
}

void DownloadingFile::AvoidSuspectBaseUrl(HttpDownloader& downloader) const {
    MutexLock lock(m_lock);
    if (m_suspectBaseUrl != 0) downloader.MovePast(m_suspectBaseUrl);
}

void DownloadingFile::Conclude() {
    if (GetStatus() != Status::kRunning) return;

    // A record without bytes, stored after all members, is how the packages remember the group's version.
    const PACKAGE_FILE_INDEX groupRecord = {.id = m_request.id, .version = static_cast<uint16_t>(m_request.toVersion)};
    const bool ok = !m_request.isGroup || m_owner.MergeFile(groupRecord, {});

    MutexLock lock(m_lock);
    m_status = ok ? Status::kDone : Status::kFailed;
}

void DownloadingFile::RequestCancel() {
    for (DownloadBlock* block = NextBlock(nullptr); block; block = NextBlock(block)) {
        if (block->m_downloader) block->m_downloader->RequestCancel();
    }
}

void DownloadingFile::Fail() {
    MutexLock lock(m_lock);
    m_status = Status::kFailed;
}

DownloadingFile::DownloadBlock* DownloadingFile::NextBlock(const DownloadBlock* block) const {
    MutexLock lock(m_lock);
    return block ? m_blocks.Next(*block) : m_blocks.First();
}

bool DownloadingFile::IsBlockDone(const DownloadBlock& block) const {
    MutexLock lock(m_lock);
    return block.m_done;
}

DownloadingFile::Status DownloadingFile::GetStatus() const {
    MutexLock lock(m_lock);
    return m_status;
}

uint32_t DownloadingFile::GetDownloadedBytes() const {
    MutexLock lock(m_lock);
    return static_cast<uint32_t>(std::min<uint64_t>(m_downloadedBytes, m_request.totalSize));
}

// ---- Remote files ----

void DownloadingFile::AddRemoteFile(RemoteFile& remote) {
    if (m_request.isGroup || remote.Request().id != m_request.id) return;

    MutexLock lock(m_listenerLock);
    m_remoteFiles.PushFront(remote);
    remote.ForgetReceivedBytes();
    remote.SetDownloadSpeed(GetSpeed());
    if (!m_buffer) return;
    for (const DownloadBlock* block = NextBlock(nullptr); block; block = NextBlock(block)) {
        const uint32_t offset = block->m_extent.offset;
        remote.AddPackagedBuffer(m_buffer.Span().subspan(offset, block->m_stored), offset);
    }
}

void DownloadingFile::RemoveRemoteFile(RemoteFile& remote) {
    MutexLock lock(m_listenerLock);
    for (const RemoteFile& attached : m_remoteFiles) {
        if (&attached == &remote) return m_remoteFiles.Remove(remote);
    }
}

}  // namespace FileSystem
