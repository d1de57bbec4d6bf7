#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <tuple>

#include "filesystem/IFileSystem.h"
#include "filesystem/package/FileMapping.h"
#include "filesystem/package/PackageFile.h"
#include "filesystem/package/PackageFormat.h"
#include "filesystem/package/StoredForm.h"
#include "filesystem/platform/Mutex.h"
#include "filesystem/support/List.h"
#include "filesystem/support/Map.h"
#include "filesystem/support/Owner.h"
#include "filesystem/support/String.h"
#include "filesystem/support/Thread.h"

namespace FileSystem {

class CheckOutFile;

// A product's packages, and one index over all of them in which each file's highest version wins. A file whose bytes
// turn out damaged or overwritten is lost: it is not here until a sound copy of that version or a later one is met.
//
// Init and Exit overlap no other operation but the getters of state and progress. AddPackagedFile is for one thread
// at a time; everything else is for any thread. Until the state is kReady no file is here.
// The check-out lock comes first; then a package's own lock, and its cross-process lock; then either of the index's and
// the list's locks, which are never held together.
class PackageManager final : private IPackageIndex {
public:
    // A phase that is switched off is skipped.
    enum class State : uint32_t { kCreated, kLoadingLists, kVerifying, kPhase3, kCheckingOut, kReady };

    PackageManager(Owner owner, IStateObserver& observer);
    ~PackageManager() { Exit(); }

    // Opens the packages, and starts the thread that takes them through the phases. A package that cannot be opened
    // is passed over.
    bool Init(const FILE_SYSTEM_PARAMETER& parameter);
    // Waits for that thread and closes the packages. Every reader has been released.
    void Exit();

    State GetState() const;
    // 0 to 1; a phase that is switched off counts as 1.
    float GetVerifyProgress() const { return m_verify.Progress(); }
    float GetPhase3Progress() const { return m_phase3.Progress(); }
    float GetCheckOutProgress() const { return m_checkOut.Progress(); }

    // What the index held of a file at one moment.
    class IndexedFile;

    // Nothing for a file that is not here. A removal is here, with a version like any other entry.
    std::optional<IndexedFile> FindFile(FileId id) const;
    // The same, while the id is looked up in a map that nobody changes meanwhile: the two searches go side by side,
    // so that they wait for memory together.
    template <class V, FixedText kValueName>
    std::optional<IndexedFile> FindFile(FileId id, const Map<V, kValueName>& other, const V*& found) const;
    // 0 for a file that is not here.
    uint16_t GetFileVersion(FileId id) const;
    // Counts a lost file too. Nothing below this version is ever stored.
    uint16_t GetHighestVersion(FileId id) const;
    // Here, and not removed.
    bool HasFile(FileId id) const;
    // Logs why it fails. With `async`, a thread of the reader loads the content.
    Handle<IReadFile> OpenReadFile(FileId id, bool async) const;
    // The same for the file as FindFile found it, which spares a caller that has looked already a second look-up.
    Handle<IReadFile> OpenReadFile(FileId id, const std::optional<IndexedFile>& file, bool async) const;
    // For a check-out entry only. False for a null pointer.
    bool GetFileAttributesAndTime(FileId id, uint32_t* attributes, uint64_t* time) const;
    // Brings the index up to what every package of the folder holds now, for a caller that writes a file from it.
    void CatchUpWithFolder();

    // Brings a downloaded record into its wanted form and stores it, making update packages as needed. `stored` holds
    // the record's stored size. Stored too when a version that is at least as new is here already. Refused when the
    // record lacks its bytes, or no package takes it and none that would can be made: another download of it would
    // fare no better. Failed when something could not be had for now.
    PackageFile::WriteResult AddPackagedFile(const PACKAGE_FILE_INDEX& record, Bytes stored);

    bool HasContentConverter() const { return m_converter != nullptr; }
    // `headroom` unwritten bytes and then the host's conversion of `content`; a 0 byte follows. Empty on failure.
    Buffer ConvertFileContent(uint32_t type, Bytes content, uint32_t headroom = 0) const;

private:
    // What the index keeps of an entry.
    struct FILE_POSITION {
        bool IsCheckOut() const { return flags & kEntryCheckOut; }
        bool IsRemoved() const { return flags & kEntryRemoved; }
        StoredForm Form(FileId id) const {
            return {id, originalSize, compression, IsCheckOut(), (flags & kEntryScrambled) != 0};
        }
        View MapStoredBytes() const { return package->MapRead(dataOffset, storedSize); }
        bool IsLost() const { return flags & kLost; }
        bool IsCheckOutDue() const { return flags & kCheckOutDue; }
        bool GivesWayTo(uint16_t other) const { return other > version || (other == version && IsLost()); }
        bool IsSameEntry(const FILE_POSITION& other) const {
            const auto fields = [](const FILE_POSITION& of) {
                return std::tie(of.package, of.entryOffset, of.dataOffset, of.storedSize, of.originalSize, of.crc,
                                of.version, of.compression);
            };
            return fields(*this) == fields(other) && ((flags ^ other.flags) & kLowNibble) == 0;
        }

        // Beside the entry's own flags, in the bits that it leaves free.
        static constexpr uint8_t kLost = 0x10;         // the bytes have turned out damaged or overwritten
        static constexpr uint8_t kUnreported = 0x20;   // not met yet by the load of its package that is under way
        static constexpr uint8_t kCheckOutDue = 0x40;  // to be written to disk once no package's lock is held

        PackageFile* package;
        uint32_t entryOffset;  // 0 once the package has no such entry any more
        uint32_t dataOffset;
        uint32_t storedSize;
        uint32_t originalSize;
        uint32_t crc;
        uint16_t version;
        uint8_t flags;
        Compression compression;
    };
    // Each node of the index holds one, so that a large index stays small.
    static_assert(sizeof(FILE_POSITION) == sizeof(void*) + 24);
    using Index = Map<FILE_POSITION, "struct FileSystem::PackageManager::FILE_POSITION">;
    using Path = String<260>;

    struct Phase {
        void Reset(bool isEnabled) {
            progress = 0;
            enabled = isEnabled;
        }
        float Progress() const { return enabled ? progress.load() : 1; }

        std::atomic<bool> enabled = false;
        std::atomic<float> progress = 0;
    };

    enum class Verdict { kGood, kDamaged, kNoView };

    // Of the check-out entries in the index, lost ones too.
    struct CheckOutTotal {
        uint32_t count = 0;
        uint64_t bytes = 0;
    };

    static constexpr int kMaxUpdatePackages = 999;

    // ---- Opening, the index and the phases: PackageManager.cpp ----
    bool TakeSettings(const FILE_SYSTEM_PARAMETER& parameter);
    void LoadPackage(const char* path) REQUIRES(m_packagesLock);
    void LoadUpdatePackages() REQUIRES(m_packagesLock);
    bool HasUpdatePackageName() const { return !m_baseName.IsEmpty() && !m_extension.IsEmpty(); }
    bool MakeUpdatePackagePath(int number, Path& path) const;
    bool IsLoaded(const char* path) const REQUIRES(m_packagesLock);
    bool WarnIfLoaded(const char* path) const REQUIRES(m_packagesLock);
    Owned<PackageFile> NewPackage(AllocationTag tag);
    // `mayPass`, where given, tells of a failure whether another try may succeed, as for the mapping system.
    bool OpenPackageFile(PackageFile& package, const char* path, uint32_t size, bool write, bool* mayPass = nullptr);
    // Read-write where it can be, as far as updating is on.
    bool OpenUpdatePackage(Owned<PackageFile> package, const char* path) REQUIRES(m_packagesLock);
    // A walk of the packages, which other threads may add to meanwhile.
    PackageFile* FirstPackage() const;
    PackageFile* NextPackage(const PackageFile& package) const;

    bool SetFilePosition(PackageFile& package, uint32_t entryOffset, const PACKAGE_FILE_INDEX& entry) override;
    // Sets the position at the id's spot, and counts the check-out entries.
    bool Put(const Index::Spot& spot, FileId id, const FILE_POSITION& position) REQUIRES(m_lock);
    bool HasVersionOf(const PACKAGE_FILE_INDEX& entry) const override;
    bool IsIndexedAt(FileId id, const PackageFile& package, uint32_t entryOffset) const override;
    void MarkUnreported(const PackageFile& package) override;
    bool ForgetUnreported(const PackageFile& package) override;
    Handle<IFileMapping> MapAgain(const PackageFile& package, bool& mayPass) override;
    // In any state, and lost or not.
    std::optional<FILE_POSITION> FindEntry(FileId id) const;
    std::optional<IndexedFile> Indexed(const FILE_POSITION* position) const REQUIRES(m_lock);

    static Verdict VerifyFile(const FILE_POSITION& position);
    // True when the stored bytes match their checksum. When they are seen not to, the file is lost.
    bool ConfirmFile(FileId id, const FILE_POSITION& position) const;
    // `mayBeReplaced`: another process has written the package since it was last loaded, so a load of it alone most
    // likely finds the file's new version, and the other packages need not be loaded again for it.
    void LoseFile(FileId id, const FILE_POSITION& position, bool mayBeReplaced = false) const;
    // A file that the load of its own package has not brought back may have a sound copy in another.
    void LookElsewhereIfLost(FileId id);
    // Costs nothing until another process has written to the package, and then little more.
    bool IsStillThere(FileId id, const IndexedFile& file) const;
    bool CatchUpWith(FileId id, const FILE_POSITION& position) const;
    uint64_t ReloadCost() const;

    // ---- Other processes: PackageManagerShared.cpp ----
    // Brings the index up to what every package of the folder holds, those that others have made since included.
    void CatchUpAll();
    void OpenNewUpdatePackages();
    bool HasNewUpdatePackage() const;
    // From `number` on, the first update package that this process has not loaded and that can be mapped, up to the
    // first number that has no file. True, with its number and path, where there is one.
    bool FindNewUpdatePackage(int& number, Path& path) const REQUIRES(m_packagesLock);
    // Whether another process has written to a package other than `held`, or made one, since this one last looked.
    bool HaveOthersMovedOn(const PackageFile& held) const;
    // Reloads every package, so that a file whose position a reload has given up gets its next best copy.
    void ReportAgain();
    // What has to wait until no package's lock is held: the copies to bring back, and the check-outs met meanwhile.
    void Settle();
    std::optional<FileId> TakeDueCheckOut();
    // Writes the copy on disk of the highest version that the folder holds now. False when the packages kept changing.
    bool CheckOutLatest(FileId id) EXCLUDES(m_checkOutLock);

    void LoaderThread();
    bool IsExiting() const { return m_exiting; }
    void SetState(State state);
    bool EnterPhase(const Phase& phase, State state);
    void LoadFileLists();
    void ReloadFileLists();
    void VerifyAllFiles();
    void VerifyAtStart(FileId id, const FILE_POSITION& position) const;
    void CheckOutAllFiles();
    template <class Weigher, class Visitor>
    void WalkIndex(Phase& phase, uint64_t total, Weigher weigh, Visitor visit);

    // ---- Reading: PackageManagerRead.cpp ----
    class LargePackedFile;
    Handle<IReadFile> OpenEmptyFile(FileId id) const;
    Handle<IReadFile> OpenLargeFile(FileId id, const FILE_POSITION& position) const;
    // Tells, where it is given a place to, whether the stored bytes are damaged, so that no later try can succeed.
    Handle<IReadFile> OpenWholeFile(FileId id, const FILE_POSITION& position, bool* isDamaged = nullptr) const;

    // ---- Storing: PackageManagerStore.cpp ----
    Buffer ReCompressFileContent(PACKAGE_FILE_INDEX& entry, Bytes stored) const;
    PackageFile::WriteResult StoreInOpenPackages(const PACKAGE_FILE_INDEX& entry, Bytes stored);
    PackageFile::WriteResult ReplaceIndexedFile(const PACKAGE_FILE_INDEX& entry, Bytes stored);
    PackageFile::WriteResult StoreInNewPackage(const PACKAGE_FILE_INDEX& entry, Bytes stored);
    uint32_t NextPackageSize() const REQUIRES(m_packagesLock) {
        return m_packages.IsEmpty() ? m_firstPackageSize : m_updatePackageSize;
    }
    // False where no package can be made, nothing where the failure may pass, as a shortage or a full disk does.
    std::optional<bool> CreateUpdatePackage();

    // ---- Check-out: PackageManagerCheckOut.cpp ----
    void CheckOutPackagedFile(FileId id, const FILE_POSITION& position) const;
    void LogFailedCheckOut(FileId id, const char* reason) const;
    bool NamesPackage(const CheckOutFile& file) const;
    bool IsUpdatePackageName(std::string_view name) const;

    const Owner m_owner;
    IStateObserver& m_observer;
    FileMappingSystem m_mappingSystem;

    // Fixed by Init.
    IFileMappingSystem* m_hostMappingSystem = nullptr;
    IFileContentConverter* m_converter = nullptr;
    String<128> m_folder;  // empty, or ending in a separator
    String<128> m_baseName;
    String<128> m_extension;
    uint32_t m_firstPackageSize = 0;
    uint32_t m_updatePackageSize = 0;
    bool m_updateEnabled = false;

    // In load order. It only grows before Exit, which is why a walk takes the lock for each step only.
    OwningList<PackageFile> m_packages GUARDED_BY(m_packagesLock);
    mutable Mutex m_packagesLock;

    // Outside every package's lock: two threads that write one file on disk at once could leave either's bytes.
    Mutex m_checkOutLock;

    mutable Mutex m_lock;
    mutable Index m_index GUARDED_BY(m_lock);  // a reader may find a file lost; no node goes before Exit
    // Whether a file has been lost since the start; a walk of a large index would cost more than the start.
    mutable bool m_hasLostFiles GUARDED_BY(m_lock) = false;
    // A position has been given up or lost since the start, and another package may hold a copy of the file.
    mutable bool m_isReportDue GUARDED_BY(m_lock) = false;
    uint32_t m_dueCheckOuts GUARDED_BY(m_lock) = 0;  // each walk for one ends where it finds it
    CheckOutTotal m_checkOuts GUARDED_BY(m_lock);
    State m_state GUARDED_BY(m_lock) = State::kCreated;

    Phase m_verify;
    Phase m_phase3;
    Phase m_checkOut;
    std::atomic<bool> m_exiting = false;
    Thread m_loader;
};

// A lost file is not here, and neither is any file before the state is kReady.
class PackageManager::IndexedFile {
public:
    uint16_t Version() const { return m_position.version; }

private:
    friend PackageManager;

    IndexedFile(const FILE_POSITION& position, int64_t counterSeen)
        : m_position(position), m_counterSeen(counterSeen) {}

    FILE_POSITION m_position;
    // Of its package, read under the index's lock with the position: a reload that ends after the look-up leaves the
    // package changed since then, and so cannot make a stale position look current.
    int64_t m_counterSeen;
};

template <class V, FixedText kValueName>
std::optional<PackageManager::IndexedFile> PackageManager::FindFile(FileId id, const Map<V, kValueName>& other,
                                                                    const V*& found) const {
    MutexLock lock(m_lock);
    const auto [position, value] = m_index.FindAlongside(other, id);
    found = value;
    return Indexed(position);
}

}  // namespace FileSystem
