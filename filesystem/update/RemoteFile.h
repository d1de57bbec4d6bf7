#pragma once

#include <cstdint>
#include <optional>

#include "filesystem/IFileSystem.h"
#include "filesystem/platform/Mutex.h"
#include "filesystem/stream/ReadCursor.h"
#include "filesystem/support/List.h"
#include "filesystem/support/Owner.h"
#include "filesystem/update/DownloadFormat.h"
#include "filesystem/update/ReceivedRanges.h"

namespace FileSystem {

class DownloadingFile;
class PackageManager;
class RemoteFile;

class IRemoteFileOwner {
public:
    // The file is about to be destroyed. After this call no bytes reach it.
    virtual void RemoveRemoteFile(RemoteFile& remote) = 0;

protected:
    ~IRemoteFileOwner() = default;
};

// A file that can be read while it downloads. It keeps a copy of the download for itself: plain content is readable
// as it arrives, and so before its checksum can be tested; any other once all of it has arrived and passed. Once a
// reader has taken bytes, a later try of the download that brings others fails the file for good. Once it has been
// given the buffer, it has taken every byte that becomes available through it.
//
// It stands in the update manager's list and in that of its download. Its lock is the innermost of the three.
class RemoteFile final : public IReadFile, public ListNode<>, public ListNode<DownloadingFile> {
public:
    RemoteFile(Owner owner, IRemoteFileOwner& manager, const PackageManager& packages, const DownloadRequest& request);
    ~RemoteFile() override { m_manager.RemoveRemoteFile(*this); }

    uint32_t Read(void* buffer, uint32_t count) override;
    bool Seek(int32_t offset, int origin) override;
    uint32_t Tell() override { return m_cursor.Tell(); }
    uint32_t GetSize() override;
    const void* GetBuffer() override;
    bool IsInMemory() override { return true; }
    bool IsLoading() override { return !HasConcluded(); }
    bool IsLoaded() override { return GetStatus() == Status::kLoaded; }
    bool IsLoadFailed() override { return GetStatus() == Status::kFailed; }
    uint32_t GetAvailableSize() override;
    bool IsDownloading() override { return GetStatus() == Status::kDownloading; }
    bool IsDownloadSucceeded() override { return IsLoaded(); }
    bool IsDownloadFailed() override { return IsLoadFailed(); }
    uint32_t GetDownloadedSize() override;
    uint32_t GetDownloadSize() override { return m_request.totalSize; }
    float GetDownloadSpeed() override;
    uint16_t GetVersion() override { return static_cast<uint16_t>(m_request.toVersion); }
    bool IsPackageOnly() override;
    void Release() override { DeleteWithAllocator(this, m_owner.allocator); }

    // ---- For the update side. Once the file is loaded, none of these changes its content. ----

    const DownloadRequest& Request() const { return m_request; }
    // Loaded or failed.
    bool HasConcluded() const;

    // Takes bytes of the download, in any order. After a failure, further bytes are checked anew.
    bool AddPackagedBuffer(Bytes data, uint32_t position);
    // The download begins anew, and what has arrived so far may be what was wrong with it. What a reader has taken
    // stays, to be held against the bytes that come.
    void ForgetReceivedBytes();
    // The download has been given up.
    void Fail();
    void SetDownloadSpeed(float speed);

private:
    enum class Status { kWaiting, kDownloading, kLoaded, kFailed };

    Status GetStatus() const;
    // The content from `begin` to `end` has left the file.
    void HandOut(uint32_t begin, uint32_t end) REQUIRES(m_lock);
    bool Contradicts(Bytes data, uint32_t position) const REQUIRES(m_lock);
    bool Differs(Bytes data, uint32_t position, uint32_t begin, uint32_t end) const REQUIRES(m_lock);
    bool Store(Bytes data, uint32_t position) REQUIRES(m_lock);
    bool DecodePackagedBuffer() REQUIRES(m_lock);
    bool ExposePlainContent(Bytes stored) REQUIRES(m_lock);
    bool UnpackContent() REQUIRES(m_lock);
    bool IsComplete() const REQUIRES(m_lock) { return m_ranges.Contiguous() == m_request.totalSize; }
    uint32_t ConvertType() const REQUIRES(m_lock);

    const Owner m_owner;
    IRemoteFileOwner& m_manager;
    const PackageManager& m_packages;
    const DownloadRequest m_request;
    ReadCursor m_cursor;  // belongs to the reader's thread

    mutable Mutex m_lock;
    Status m_status GUARDED_BY(m_lock) = Status::kWaiting;
    // The download, and later the unpacked content in its place. Once a reader can have seen it, it stays.
    Buffer m_buffer GUARDED_BY(m_lock);
    ReceivedRanges m_ranges GUARDED_BY(m_lock);
    std::optional<PACKAGE_FILE_INDEX> m_record GUARDED_BY(m_lock);
    Bytes m_content GUARDED_BY(m_lock);  // what is readable; null until it is known where the content begins
    uint32_t m_size GUARDED_BY(m_lock) = 0;
    float m_speed GUARDED_BY(m_lock) = 0;
    // What a reader has taken while the file was not loaded, as bytes of the download: those that span the content
    // that it has taken, and the record and check-out header up to the content's start, which say what that content
    // is and where it lies. The start is 0 while nothing has been taken.
    uint32_t m_handedOutBegin GUARDED_BY(m_lock) = 0;
    uint32_t m_handedOutEnd GUARDED_BY(m_lock) = 0;
    uint32_t m_contentStart GUARDED_BY(m_lock) = 0;
    bool m_bufferLent GUARDED_BY(m_lock) = false;
    bool m_contradicted GUARDED_BY(m_lock) = false;
};

}  // namespace FileSystem
