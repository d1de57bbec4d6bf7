// The public face of the virtual file system: a product's files, kept in package files and brought up to
// date over HTTP.
//
// A host fills a FILE_SYSTEM_PARAMETER, calls CreateFileSystem and polls GetState until it is ready or failed.
// Whatever an operation hands out is given back with its Release, and before the file system itself.
// Nothing throws: failure is false, null or 0.
#pragma once

#include <cstdint>

// <windows.h> would rename IFileMappingSystem's operation in the translation units that include it.
#undef CreateFileMapping

namespace FileSystem {

// The hash of a file's name; 0 stands for no file. Spelled so that "%016llx" prints it on every platform.
using FileId = unsigned long long;
static_assert(sizeof(FileId) == 8);

// ---- What the file system hands out ----

enum SeekOrigin : int { kSeekStart = 0, kSeekCurrent = 1, kSeekEnd = 2 };

// A packaged file, a file on disk, or a file that is still downloading. One thread uses it at a time.
class IReadFile {
public:
    // Returns the number of bytes copied.
    virtual uint32_t Read(void* buffer, uint32_t count) = 0;
    // `origin` is a SeekOrigin. A failure leaves the position alone.
    virtual bool Seek(int32_t offset, int origin) = 0;
    virtual uint32_t Tell() = 0;
    virtual uint32_t GetSize() = 0;
    // The whole content, owned by the reader; null while it is not there.
    virtual const void* GetBuffer() = 0;
    virtual bool IsInMemory() = 0;

    virtual bool IsLoading() = 0;
    virtual bool IsLoaded() = 0;
    virtual bool IsLoadFailed() = 0;
    // The bytes that can be read now.
    virtual uint32_t GetAvailableSize() = 0;

    virtual bool IsDownloading() = 0;
    virtual bool IsDownloadSucceeded() = 0;
    virtual bool IsDownloadFailed() = 0;
    virtual uint32_t GetDownloadedSize() = 0;
    virtual uint32_t GetDownloadSize() = 0;
    // Always 0: the speed is measured for the update as a whole (IFileSystem::GetDownloadSpeed), not for one file.
    virtual float GetDownloadSpeed() = 0;
    virtual uint16_t GetVersion() = 0;

    // False for a file that is known to lie on disk too.
    virtual bool IsPackageOnly() = 0;
    virtual void Release() = 0;

protected:
    virtual ~IReadFile() = default;
};

// A file on disk, open for writing. One thread uses it at a time.
class IWriteFile {
public:
    // Returns the number of bytes written.
    virtual uint32_t Write(const void* buffer, uint32_t count) = 0;
    // `origin` is a SeekOrigin.
    virtual bool Seek(int32_t offset, int origin) = 0;
    virtual uint32_t Tell() = 0;
    virtual bool Flush() = 0;
    virtual void Release() = 0;

protected:
    virtual ~IWriteFile() = default;
};

struct UPDATE_PROGRESS {
    uint64_t total = 0;  // bytes
    uint64_t done = 0;
    float speed = 0;  // KiB per second
    bool complete = false;
    bool failed = false;
};

// ---- What the host provides. Each object outlives the file system and is called from any of its threads. ----

class IMemoryAllocator {
public:
    // Returns memory aligned as malloc's is, or null. `function` and `line` name the requester.
    virtual void* Alloc(uint32_t size, const char* function, int line) = 0;
    virtual void Free(void* pointer) = 0;

protected:
    ~IMemoryAllocator() = default;
};

enum LogLevel : int { kLogInformation = 0, kLogWarning = 1, kLogError = 2 };

class ILogSystem {
public:
    // `level` is a LogLevel. Calls never overlap, and must not call back into the file system.
    virtual void Write(int level, const char* text) = 0;
    virtual ~ILogSystem() = default;
};

// One mapped range of a file.
class IFileMappingBuffer {
public:
    virtual uint32_t GetSize() = 0;
    virtual void* GetData() = 0;
    virtual bool Flush() = 0;
    virtual void Release() = 0;

protected:
    virtual ~IFileMappingBuffer() = default;
};

// One mapped file. Releasing it releases the views that are left.
class IFileMapping {
public:
    // A `size` of 0 maps to the end. Null for a range that is not wholly inside the file.
    virtual IFileMappingBuffer* MapView(uint32_t offset, uint32_t size, bool read, bool write) = 0;
    virtual uint32_t GetSize() = 0;
    // The runtime library's descriptor, through which the file is locked; -1 when it needs no lock.
    virtual int GetFileDescriptor() = 0;
    virtual bool IsWritable() = 0;
    virtual void Release() = 0;

protected:
    virtual ~IFileMapping() = default;
};

class IFileMappingSystem {
public:
    // Maps an existing file at its own length. With `write`, a missing file is first made of `size` zeros.
    virtual IFileMapping* CreateFileMapping(const char* path, uint32_t size, bool write) = 0;
    virtual ~IFileMappingSystem() = default;
};

// Turns downloaded contents that carry a convert type (1 to 15) into the form that this machine wants.
class IFileContentConverter {
public:
    // The largest size that the converted content can have.
    virtual bool GetConvertedSize(uint32_t type, const void* data, uint32_t length, uint32_t* size) = 0;
    // `destinationLength` holds the room on entry and the converted length on return.
    virtual bool Convert(uint32_t type, const void* data, uint32_t length, void* destination,
                         uint32_t* destinationLength) = 0;

protected:
    ~IFileContentConverter() = default;
};

// Opens the files outside the packages in place of the disk.
class IExternFileOpener {
public:
    virtual IReadFile* OpenExternFile(const char* name) = 0;

protected:
    ~IExternFileOpener() = default;
};

// ---- The parameter block. It, its lists and its texts are read during CreateFileSystem only. ----

struct PACKAGE_PARAMETER {
    const char* path = nullptr;
    PACKAGE_PARAMETER* next = nullptr;
};

struct SERVER_ADDRESS {
    const char* host = nullptr;
    uint32_t port = 0;
    SERVER_ADDRESS* next = nullptr;
};

struct GROUP_PARAMETER {
    const char* name = nullptr;
    bool taskOrder = false;  // true: first come, first served; false: the latest request first
    GROUP_PARAMETER* next = nullptr;
};

inline constexpr uint32_t kParameterVersion = 1;

struct FILE_SYSTEM_PARAMETER {
    uint32_t size = sizeof(FILE_SYSTEM_PARAMETER);
    uint32_t version = kParameterVersion;

    PACKAGE_PARAMETER* packages = nullptr;  // read-only base packages
    const char* productName = nullptr;
    const char* packageFolder = nullptr;      // holds the update packages and the checked-out files
    const char* updatePackageName = nullptr;  // "data" and "pak" give data_1.pak, data_2.pak, ...
    const char* packageExtension = nullptr;
    SERVER_ADDRESS* updateServers = nullptr;
    GROUP_PARAMETER* updateGroups = nullptr;  // served in this order

    ILogSystem* logSystem = nullptr;
    IMemoryAllocator* memoryAllocator = nullptr;      // the only one of the five that is required
    IFileMappingSystem* fileMappingSystem = nullptr;  // tried before the built-in one
    IFileContentConverter* fileContentConverter = nullptr;
    IExternFileOpener* externFileOpener = nullptr;

    uint32_t downloadBlockSize = 0;  // raised to 64 KiB
    uint32_t downloaderCount = 0;    // raised to 1
    uint32_t firstPackageSize = 0;   // of an update package made while no package is open; raised to 10 MiB
    uint32_t updatePackageSize = 0;  // of any other; raised to 10 MiB
    uint32_t downloadRetries = 0;    // per file

    bool updateEnabled = false;
    bool idleUpdateTasksEnabled = false;
    bool keepFinishedFiles = false;
    bool keepFailedFiles = false;
    bool keepFinishedGroups = false;
    bool keepFailedGroups = false;
    bool checkOutEnabled = false;  // while loading, write the check-out entries to disk
    bool verifyEnabled = false;    // while loading, check every stored content against its checksum
    bool phase3Enabled = false;
    bool remoteFilesNoRange = false;  // fetch a file that is being read in one request
    bool waitForReady = false;        // CreateFileSystem returns only once the state is ready or failed
};
static_assert(sizeof(void*) != 4 || sizeof(FILE_SYSTEM_PARAMETER) == 88);

// ---- The file system ----

// The state never goes back. A phase that is switched off is skipped.
enum State : uint32_t {
    kStateCreated = 0,
    kStateLoadingLists = 1,
    kStateVerifying = 2,
    kStatePhase3 = 3,
    kStateCheckingOut = 4,
    kStateQueryingServers = 5,
    kStateUpdatingVersionFile = 6,
    kStateReady = 7,
    kStateFailed = 8,
};

// Where OpenReadFile looks.
enum OpenMode : int {
    kOpenPackagesFirst = 0,
    kOpenDiskFirst = 1,
    kOpenPackagesOnly = 2,
    kOpenDiskOnly = 3,
    kOpenDiskUnchecked = 4,  // in any state, whatever the server lists
};

// An operation fails unless the state is kStateReady, except where it says "In any state".
// The order of the operations is part of the binary interface.
class IFileSystem {
public:
    // In any state. Neither the case of ASCII letters nor the direction of slashes changes the id.
    virtual FileId HashFileName(const char* name) = 0;
    // In any state. Folds the name in place as HashFileName sees it.
    virtual bool NormalizeFileName(char* name) = 0;

    // `mode` is an OpenMode. With updating on, a file that is not current opens only with `allowRemote`, as a
    // reader that fills while the file downloads. With `async`, a thread of the reader loads the content.
    virtual IReadFile* OpenReadFile(const char* name, int mode, bool allowRemote, bool async) = 0;
    // In any state. Opens a file on disk.
    virtual IWriteFile* OpenWriteFile(const char* path, bool append) = 0;

    // The product has the file, whether or not it is here yet.
    virtual bool IsFileExist(const char* name) = 0;
    // The packages hold the file's current version.
    virtual bool IsFileReady(const char* name) = 0;
    // Asks for the file. Its name later shows in the list of finished or of failed files.
    virtual bool AddFileToUpdateGroup(const char* name, const char* updateGroup) = 0;
    virtual bool IsFileUpdateFailed(const char* name) = 0;

    // The same four for a resource group: files that are downloaded together.
    virtual bool IsResourceGroup(const char* name) = 0;
    virtual bool IsResourceGroupReady(const char* name) = 0;
    virtual bool AddGroupToUpdateGroup(const char* name, const char* updateGroup) = 0;
    // Its package could not be had, or else every member that is not current; no longer once they are here.
    virtual bool IsGroupUpdateFailed(const char* name) = 0;

    // The idle update fetches the whole product whenever a downloader has nothing more urgent to do.
    virtual bool IsIdleUpdateComplete() = 0;
    virtual bool StartIdleUpdate() = 0;
    // True while neither of its two scans is done and something has failed.
    virtual bool IsIdleUpdating() = 0;

    virtual uint32_t GetUpdatingCount() = 0;
    // KiB per second, smoothed. The only measured speed: that of a single file's or group's progress stays 0.
    virtual float GetDownloadSpeed() = 0;
    virtual bool GetFileUpdateProgress(const char* name, UPDATE_PROGRESS* progress) = 0;
    virtual bool GetResourceGroupProgress(const char* name, UPDATE_PROGRESS* progress) = 0;
    // Of the idle update while that is on, else of the update groups. Its speed is that of GetDownloadSpeed.
    virtual bool GetUpdateProgress(UPDATE_PROGRESS* progress) = 0;
    // In any state.
    virtual bool GetVersionFileProgress(UPDATE_PROGRESS* progress) = 0;
    // In any state. 0 to 1; a phase that is switched off counts as 1.
    virtual float GetVerifyProgress() = 0;
    virtual float GetCheckOutProgress() = 0;
    virtual float GetPhase3Progress() = 0;

    // These drop requests; downloads that already run go on. The first two also switch the idle update off.
    virtual bool CancelAllUpdates() = 0;
    virtual bool ClearUpdateGroups() = 0;
    virtual bool ClearUpdateGroup(const char* updateGroup) = 0;

    // In any state. Returns a State.
    virtual uint32_t GetState() = 0;

    // An idle update task fetches what the packaged list NAME.idleupdate.pcfg names, at the lowest priority.
    virtual bool SetIdleUpdateTasksEnabled(bool enabled) = 0;
    virtual bool IsIdleUpdateTasksEnabled() = 0;
    virtual bool IsIdleUpdateTaskListEmpty() = 0;
    virtual bool ClearIdleUpdateTasks() = 0;
    virtual bool AddIdleUpdateTask(const char* name) = 0;

    // A version is 0 where there is none. The first follows an alias to its target; the second does not.
    virtual bool GetFileVersions(const char* name, uint32_t* local, uint32_t* server) = 0;
    virtual bool GetFileVersionsNoLink(const char* name, uint32_t* local, uint32_t* server) = 0;

    // Each moves as many whole names as fit, joined by ";", out of its list. False when not even one fits.
    virtual bool PopFinishedFiles(char* buffer, uint32_t size) = 0;
    virtual bool PopFailedFiles(char* buffer, uint32_t size) = 0;
    virtual bool PopFinishedGroups(char* buffer, uint32_t size) = 0;
    virtual bool PopFailedGroups(char* buffer, uint32_t size) = 0;

    // In any state. Scramble and unscramble in place, under a key made of the name and the size.
    virtual bool EncodeBuffer(const char* name, void* buffer, uint32_t size) = 0;
    virtual bool DecodeBuffer(const char* name, void* buffer, uint32_t size) = 0;

    // For a check-out entry only: its Windows attributes, and its time as a FILETIME's 64 bits.
    virtual bool GetFileAttributesAndTime(const char* name, uint32_t* attributes, uint64_t* time) = 0;
    // Copies the file to a path on disk, making the folders on the way.
    virtual bool ExtractFile(const char* name, const char* destination) = 0;

    // Forgets which files and resource groups have failed, so that they are tried again.
    virtual bool ResetFailedUpdates() = 0;

    // In any state. Returns once every thread of the file system has ended. It must not overlap another
    // operation or be called from one of the host's objects.
    virtual void Release() = 0;

protected:
    virtual ~IFileSystem() = default;
};

// Opens the packages and returns while worker threads load and update them. Null on failure.
IFileSystem* CreateFileSystem(const FILE_SYSTEM_PARAMETER* parameter);

// The same, for a host that lets what is downloaded for it reach the disk only under the names that it asks by. A
// downloaded check-out entry is stored only when its path is one of `checkOutNames`, a list ended by a null pointer,
// and that name leads to the entry's file, by itself or as an alias; names are compared as HashFileName sees them.
// Any other is refused with an error line and fails its download; a file that was asked for by itself then fails
// without another try. Entries that the packages hold already are checked out as ever.
IFileSystem* CreateFileSystem(const FILE_SYSTEM_PARAMETER* parameter, const char* const* checkOutNames);

}  // namespace FileSystem
