#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "filesystem/package/FileLock.h"
#include "filesystem/package/FileMapping.h"
#include "filesystem/package/PackageFormat.h"
#include "filesystem/platform/Mutex.h"
#include "filesystem/support/List.h"
#include "filesystem/support/Owner.h"
#include "filesystem/support/String.h"

namespace FileSystem {

class PackageFile;

// Where a package reports its entries, and gets its file mapped again. Called with the package's cross-process lock
// held.
class IPackageIndex {
public:
    // False for want of memory.
    virtual bool SetFilePosition(PackageFile& package, uint32_t entryOffset, const PACKAGE_FILE_INDEX& entry) = 0;
    // Whether storing the entry would gain nothing.
    virtual bool HasVersionOf(const PACKAGE_FILE_INDEX& entry) const = 0;
    virtual bool IsIndexedAt(FileId id, const PackageFile& package, uint32_t entryOffset) const = 0;
    // Before a load of a package that has been loaded already: all that the package has reported is suspect.
    virtual void MarkUnreported(const PackageFile& package) = 0;
    // Gives up the positions in the package that the load since has not reported again. True when there were any.
    virtual bool ForgetUnreported(const PackageFile& package) = 0;
    // The package's file at its length now, which another process may have made longer. Null when there is no
    // mapping to be had; `mayPass` is then false where the file has grown beyond what any mapping can reach.
    virtual Handle<IFileMapping> MapAgain(const PackageFile& package, bool& mayPass) = 0;

protected:
    ~IPackageIndex() = default;
};

// One open package, which other processes may have open too. Loading and writing happen under the package's own lock
// and then the cross-process lock, in an order that leaves a sound package wherever the process is killed. The
// cross-process lock alone does not keep two threads of one process apart.
//
// Any thread may call any operation but Attach.
class PackageFile : public ListNode<> {
public:
    enum class WriteResult {
        kStored,   // or the index has a version that is at least as new
        kRefused,  // this package cannot take it: it is read-only, damaged or full
        kFailed,   // a lock, a view or memory could not be had
    };

    PackageFile(Owner owner, IPackageIndex& index) : m_owner(owner), m_index(index), m_path(owner.allocator) {}

    // Comes before every other operation, and must succeed.
    bool Attach(const char* path, Handle<IFileMapping> mapping, bool writable);

    const char* Path() const { return m_path.Text(); }
    // The same for every spelling of the path.
    FileId PathId() const { return m_pathId; }
    bool IsWritable() const { return m_writable; }
    // As mapped: the file's length when this process last mapped it.
    uint32_t Size() const { return Current().size; }
    int Descriptor() const { return Current().file->GetFileDescriptor(); }
    bool Contains(uint64_t offset, uint64_t size) const { return RangeFits(offset, size, Size()); }
    // Null for no bytes, and for a range that is not wholly inside the file.
    View MapRead(uint64_t offset, uint64_t size) const { return MapRange(offset, size, false); }
    // Whether the index may be behind the package, as it is once another process has written. It maps nothing.
    bool HasChanged() const { return HasChangedSince(CounterSeen()); }
    // Whether another process has written since this one last loaded the package or wrote to it, or a shortage has cut
    // that load short. It maps nothing.
    bool HasMovedOn() const { return HasChangedSince(m_counterTried); }
    // What the index had caught up with at the moment of the call; a look-up that reads it under the index's lock
    // can ask later whether the package has changed since that look-up.
    int64_t CounterSeen() const { return m_counterSeen; }
    bool HasChangedSince(int64_t counter) const;

    // Reports every good entry to the index. A writable package is repaired: formatted when its header or first
    // block is bad, and cut before a later bad block.
    bool Load();

    // Loads what has changed, and calls `work` before anybody can write again. False when there is no lock to be had.
    bool WhileUpToDate(auto work) {
        MutexLock own(m_lock);
        FileLock lock(Descriptor());
        if (!lock.Lock()) return false;
        if (HasChanged()) LoadUnderLock();
        work();
        return true;
    }
    // Adds to what checks of stored bytes in the package have cost since its last load, and gives the sum.
    uint64_t NoteChecked(uint64_t cost) { return m_checkedSinceLoad += cost; }
    // Loads what other processes have written since the last load, unless that load has been tried already.
    void CatchUp() {
        MutexLock own(m_lock);
        FileLock lock(Descriptor());
        if (lock.Lock() && HasMovedOn()) LoadUnderLock();
    }

    // `data` is the entry's stored bytes, or empty to write the entry alone. The package chooses the room.
    WriteResult AddFile(const PACKAGE_FILE_INDEX& entry, Bytes data);
    // Keeps the slot, and the room too when the bytes fit it.
    WriteResult ReplaceFile(uint32_t entryOffset, const PACKAGE_FILE_INDEX& entry, Bytes data);

private:
    template <class Record>
    class Mapped;
    class Reports;
    using Header = Mapped<PACKAGE_FILE_HEADER>;
    using Block = Mapped<PACKAGE_FILE_INDEX_ARRAY>;
    using Entry = Mapped<PACKAGE_FILE_INDEX>;
    // What ends a load or a write early; nothing to go on.
    using EarlyResult = std::optional<WriteResult>;
    // One mapping of the file, at the length that the file had then. Each is destroyed before those made earlier, whose
    // descriptor it may borrow.
    struct Mapping {
        Handle<IFileMapping> file;
        uint32_t size = 0;
        Owned<Mapping> next;  // made after this one
    };

    static constexpr int64_t kUnseen = -1;

    const Mapping& Current() const { return *m_mapping.load(std::memory_order_acquire); }
    View MapRange(uint64_t offset, uint64_t size, bool write) const;

    // ---- Under the cross-process lock ----
    bool LoadUnderLock() REQUIRES(m_lock);
    EarlyResult Reload(Header& header) REQUIRES(m_lock);
    EarlyResult LoadFileList(Header& header) REQUIRES(m_lock);
    EarlyResult FollowGrowth(const Header& header) REQUIRES(m_lock);
    EarlyResult ReadBlocks(Header& header, Reports& reports) REQUIRES(m_lock);
    EarlyResult ReadEntries(uint32_t blockOffset, uint32_t count, Reports& reports) REQUIRES(m_lock);
    void NoteTaken(uint64_t end) REQUIRES(m_lock);
    EarlyResult Format(Header& header) REQUIRES(m_lock);
    EarlyResult CutChain(Header& header, uint32_t lastGoodOffset) REQUIRES(m_lock);

    EarlyResult BeginWrite(Header& header, const PACKAGE_FILE_INDEX& entry) REQUIRES(m_lock);
    bool CheckHeader(const Header& header) const;
    EarlyResult FindOpenBlock(Block& block) REQUIRES(m_lock);
    EarlyResult AppendBlock(Header& header, Block& block, uint32_t reserve) REQUIRES(m_lock);
    std::optional<uint32_t> ChooseReserve(const PACKAGE_FILE_INDEX& entry) const REQUIRES(m_lock);
    bool WriteInNewRoom(Header& header, Entry& slot, const PACKAGE_FILE_INDEX& entry, uint32_t reserve, Bytes data)
        REQUIRES(m_lock);
    bool WriteInOldRoom(Header& header, Entry& slot, const PACKAGE_FILE_INDEX& entry, Bytes data) REQUIRES(m_lock);
    WriteResult Publish(const Header& header, const Entry& slot) REQUIRES(m_lock);

    const Owner m_owner;
    IPackageIndex& m_index;
    // The readers' views may lie in any mapping that the package has had, so each lasts as long as the package.
    Mapping m_firstMapping;
    std::atomic<Mapping*> m_mapping = &m_firstMapping;  // the last one made, changed under m_lock
    View m_header;                                      // for HasChanged; null in a file too short to have one
    String<128> m_path;
    FileId m_pathId = 0;
    bool m_writable = false;

    Mutex m_lock;
    // What this process knows of the package, as of its last load or write.
    std::atomic<int64_t> m_counterSeen = kUnseen;   // unseen while the index may lack some of the entries
    std::atomic<int64_t> m_counterTried = kUnseen;  // as of the last load that no shortage cut short
    std::atomic<uint64_t> m_checkedSinceLoad = 0;
    uint32_t m_loadNumber GUARDED_BY(m_lock) = 0;    // rises with every load
    bool m_isOutOfReach GUARDED_BY(m_lock) = false;  // the file has grown beyond what a mapping can reach
    uint32_t m_takenEnd GUARDED_BY(m_lock) = 0;      // where new space is taken: no index block or room reaches further
    uint32_t m_openBlock GUARDED_BY(m_lock) = kFirstBlockOffset;  // every block before it is full
};

}  // namespace FileSystem
