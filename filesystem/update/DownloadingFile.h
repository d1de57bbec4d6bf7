#pragma once

#include <cstdint>
#include <optional>

#include "filesystem/platform/Mutex.h"
#include "filesystem/support/List.h"
#include "filesystem/support/Memory.h"
#include "filesystem/update/DownloadFormat.h"
#include "filesystem/update/RemoteFile.h"
#include "filesystem/update/net/HttpDownloader.h"

namespace FileSystem {

// What a download needs of the update manager. Called from the update thread and from the downloaders' threads, with
// none of the download's locks held.
class IDownloadOwner {
public:
    virtual uint32_t BlockSize() const = 0;
    virtual bool HasUsableUrl() = 0;
    virtual bool ReportResult(const char* url, float bytesPerSecond, bool ok, bool markUsable) = 0;

    // Null when all are lent. One that comes back runs no task.
    virtual Owned<HttpDownloader> TakeDownloader() = 0;
    virtual void ReturnDownloader(Owned<HttpDownloader> downloader) = 0;

    virtual void CountReceivedBytes(uint32_t count) = 0;
    // There is something for StartBlocks to do. May be called under a downloader's lock.
    virtual void WakeUpdateThread() = 0;

    // Whether a group's record is the current version of a file that is not yet here.
    virtual bool IsRecordNeeded(const PACKAGE_FILE_INDEX& record) const = 0;
    // Queues copies of a checked record and its stored bytes.
    virtual bool MergeFile(const PACKAGE_FILE_INDEX& record, Bytes stored) = 0;

protected:
    ~IDownloadOwner() = default;
};

// One running download, of a single file or of a resource group's package. It divides the download into blocks, lends
// each a downloader, checks what arrives, and hands every record with its bytes on for merging. The first check that
// fails ends the whole attempt: which bytes were wrong cannot be told.
//
// The update thread makes, drives and destroys it. Locks, outermost first: the update manager's, the listener lock,
// then either a remote file's or this file's own.
class DownloadingFile {
public:
    // One range of the download and one task of a downloader.
    class DownloadBlock final : public IDownloadEventHandler, public ListNode<> {
    public:
        // The bytes of a block, and the records that they hold.
        struct Extent {
            uint32_t offset = 0;
            uint32_t length = 0;
            uint32_t firstRecord = 0;
            uint32_t endRecord = 0;
            uint32_t largestRecord = 0;
        };

        DownloadBlock(DownloadingFile& file, const Extent& extent)
            : m_file(file), m_extent(extent), m_nextRecord(extent.firstRecord), m_streamPosition(extent.offset) {}

        uint32_t Offset() const { return m_extent.offset; }
        uint32_t Length() const { return m_extent.length; }

        bool OnData(Bytes data) override;
        bool OnFileSize(uint64_t size) override;
        bool OnSpeed(const char* url, float bytesPerSecond, bool ok, bool markUsable) override;
        void OnFinish(bool ok) override;

    private:
        friend class DownloadingFile;

        // Ends the attempt of the whole file. Always false.
        bool FailFile();

        DownloadingFile& m_file;
        Owned<HttpDownloader> m_downloader;  // changes only while no task runs
        bool m_done = false;                 // under the file's lock
        uint32_t m_stored = 0;               // bytes put into the file's buffer; under its listener lock

        // These belong to the downloader's thread.
        Extent m_extent;
        uint32_t m_nextRecord;
        uint32_t m_streamPosition;  // where that record must begin
        Buffer m_entry;             // collects that record's bytes
        uint32_t m_entryFill = 0;
    };

    enum class Status { kRunning, kDone, kFailed };

    DownloadingFile(IMemoryAllocator& allocator, IDownloadOwner& owner, const DownloadRequest& request);
    ~DownloadingFile() { Reset(); }

    // Begins an attempt from the first byte. False, and failed, without memory. After a failed check the blocks begin
    // at the base URL that follows the one that served the bad bytes.
    bool DownloadFile();
    // Lends downloaders to waiting blocks, takes them back from finished ones, and concludes a complete download.
    void StartBlocks();
    // Lets the blocks of many downloads end side by side before each is waited for.
    void RequestCancel();

    const DownloadRequest& Request() const { return m_request; }
    Status GetStatus() const;
    // Records of a group that need not be fetched count too.
    uint32_t GetDownloadedBytes() const;
    // The rate is measured for the update as a whole; a single download has no figure of its own.
    float GetSpeed() const { return 0; }

    // Under the update manager's lock. A remote file of this very file receives every byte, past and future; any
    // other is ignored. All are removed before the download is destroyed.
    void AddRemoteFile(RemoteFile& remote);
    void RemoveRemoteFile(RemoteFile& remote);

    // The first block for null; null after the last.
    DownloadBlock* NextBlock(const DownloadBlock* block) const;

private:
    using Extent = DownloadBlock::Extent;

    enum class Kind {
        kOnePiece,       // a single file or a small group: one block, all of it kept in the buffer
        kFileInBlocks,   // a large file: blocks side by side, all kept in the buffer
        kGroupStreamed,  // a large group: one block, of which the header and one record at a time are kept
        kGroupInRanges,  // a large group: the header first, then blocks for the runs of records that are needed
    };

    // ---- Blocks and downloaders: DownloadingFile.cpp ----
    void Reset();
    Kind ChooseKind() const;
    uint32_t BlockSize() const;
    bool CreateFirstBlocks();
    bool AddBlock(const Extent& extent, AllocationTag tag);
    bool IsBlockDone(const DownloadBlock& block) const;
    bool StartBlock(DownloadBlock& block);
    void ReleaseDownloader(DownloadBlock& block);
    void AvoidSuspectBaseUrl(HttpDownloader& downloader) const;
    void Conclude();
    void Fail();

    // ---- The bytes, on the downloaders' threads: DownloadingFileData.cpp ----
    bool OnData(DownloadBlock& block, Bytes data);
    bool OnWriteUnDividedFile(DownloadBlock& block, Bytes data);
    bool OnWriteDividedSingleFile(DownloadBlock& block, Bytes data);
    bool OnWriteDividedResourceGroup(DownloadBlock& block, Bytes data);
    bool OnWriteRangeDownloadDividedResourceGroup(DownloadBlock& block, Bytes data);
    void AddDownloadedBytes(uint32_t count);
    std::optional<Bytes> Store(DownloadBlock& block, Bytes data, uint32_t capacity, AllocationTag tag);
    bool CheckDownloadHeader(Bytes arrived);
    bool MergeDownloadedBuffer(DownloadBlock& block, Bytes arrived);
    void CreateResourceGroupDownloadBuffer(DownloadBlock& block);
    bool DivideRangeDownloadResourceGroup();
    bool MergeGroupEntries(DownloadBlock& block, Bytes data);
    bool MergeRecord(const PACKAGE_FILE_INDEX& record, Bytes stored);

    IMemoryAllocator& m_allocator;
    IDownloadOwner& m_owner;
    const DownloadRequest m_request;
    Kind m_kind = Kind::kOnePiece;
    // Set by one block's thread, before any other block needs it. It points into the buffer.
    std::optional<DownloadDirectory> m_directory;

    Mutex m_listenerLock;
    List<RemoteFile, DownloadingFile> m_remoteFiles GUARDED_BY(m_listenerLock);
    Buffer m_buffer GUARDED_BY(m_listenerLock);  // the download from its first byte on; bytes once stored never change
    uint32_t m_storedBytes GUARDED_BY(m_listenerLock) = 0;

    mutable Mutex m_lock;
    OwningList<DownloadBlock> m_blocks GUARDED_BY(m_lock);
    Status m_status GUARDED_BY(m_lock) = Status::kRunning;
    uint64_t m_downloadedBytes GUARDED_BY(m_lock) = 0;
    FileId m_suspectBaseUrl GUARDED_BY(m_lock) = 0;
};

}  // namespace FileSystem
