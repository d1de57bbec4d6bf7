// The platform layer on Windows.
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>

#include "filesystem/platform/Clock.h"
#include "filesystem/platform/File.h"
#include "filesystem/platform/Mutex.h"
#include "filesystem/platform/NativeThread.h"

namespace FileSystem {
namespace {

// Everybody has to lock this same range, from offset 0, to exclude one another. Windows also locks
// bytes beyond the end, so an empty file works too.
constexpr DWORD kLockedBytes = 4;
// Without FILE_SHARE_DELETE, nobody can delete or rename the file while such a handle is open, and
// the opening fails if somebody already holds it with the right to delete.
constexpr DWORD kShareContent = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kShareEverything = kShareContent | FILE_SHARE_DELETE;

// Mutex and Signal keep a plain void* in place of the native types, and the two casts below depend
// on equal sizes. A null pointer matches the static initialisers of both, so neither needs a
// set-up call.
static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

// Takes the member by reference because the lock lives in the member itself; a copy would be
// another lock.
SRWLOCK* AsLock(void*& native) {
    return reinterpret_cast<SRWLOCK*>(&native);
}

CONDITION_VARIABLE* AsCondition(void*& native) {
    return reinterpret_cast<CONDITION_VARIABLE*>(&native);
}

// The handle still belongs to the descriptor and goes when that is closed, so it must not be
// closed separately.
HANDLE HandleOf(int descriptor) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

HANDLE OpenHandle(const char* path, DWORD access, DWORD sharing, DWORD disposition) {
    return CreateFileA(path, access, sharing, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool LockHandle(HANDLE file) {
    OVERLAPPED start = {};
    // Without LOCKFILE_FAIL_IMMEDIATELY the call waits for its turn. The zeroed OVERLAPPED gives
    // the offset at which the range starts.
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, kLockedBytes, 0, &start);
}

bool UnlockHandle(HANDLE file) {
    OVERLAPPED start = {};
    return UnlockFileEx(file, 0, kLockedBytes, 0, &start);
}

// A renamed draft shows under its new name while the rename still holds it, and until then deletion cannot be denied.
// Whoever renames has the file's lock, so that is what to wait for.
HANDLE OpenDenyingDeletion(const char* path, DWORD access) {
    const HANDLE file = OpenHandle(path, access, kShareContent, OPEN_EXISTING);
    // Other errors go straight back, with GetLastError still telling the reason.
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) return file;
    // Sharing deletion as well lets this handle open beside that of the renamer.
    const HANDLE waiter = OpenHandle(path, GENERIC_READ, kShareEverything, OPEN_EXISTING);
    if (waiter != INVALID_HANDLE_VALUE) {
        // Getting the lock is the whole wait, so it is given back at once.
        if (LockHandle(waiter)) UnlockHandle(waiter);
        CloseHandle(waiter);
    }
    // Tried once more only: a second sharing violation goes to the caller.
    return OpenHandle(path, access, kShareContent, OPEN_EXISTING);
}

unsigned __stdcall ThreadEntry(void* argument) {
    const auto* start = static_cast<Platform::ThreadStart*>(argument);
    start->proc(start->argument);
    return 0;
}

}  // namespace

// ---- Locks ----

Mutex::~Mutex() = default;

void Mutex::Lock() {
    AcquireSRWLockExclusive(AsLock(m_native));
}

void Mutex::Unlock() {
    ReleaseSRWLockExclusive(AsLock(m_native));
}

Signal::~Signal() = default;

void Signal::Notify() {
    MutexLock lock(m_lock);
    m_notified = true;
    WakeConditionVariable(AsCondition(m_native));
}

void Signal::Wait(uint32_t milliseconds) {
    MutexLock lock(m_lock);
    // The sleep releases the lock and takes it again before it returns, so the flag is tested and
    // cleared under the lock. The final 0 says that the lock is held exclusively, as Mutex::Lock
    // takes it.
    if (!m_notified) SleepConditionVariableSRW(AsCondition(m_native), AsLock(m_lock.m_native), milliseconds, 0);
    m_notified = false;
}

// ---- Time ----

uint64_t Clock::Detail::SystemMilliseconds() {
    // The 64-bit count does not wrap after 49.7 days as the 32-bit one does. It advances in steps
    // of roughly 10 to 16 ms.
    return GetTickCount64();
}

void Clock::Sleep(uint32_t milliseconds) {
    ::Sleep(milliseconds);
}

namespace Platform {

// ---- Threads ----

std::optional<ThreadHandle> StartThread(ThreadStart& start) {
    // _beginthread would close the handle by itself at the thread's end, but JoinThread still
    // needs it. This variant reports failure as 0.
    const uintptr_t thread = _beginthreadex(nullptr, 0, ThreadEntry, &start, 0, nullptr);
    if (thread == 0) return std::nullopt;
    return thread;
}

void JoinThread(ThreadHandle thread) {
    const auto handle = reinterpret_cast<HANDLE>(thread);
    // Closing a handle does not end or await its thread, so the wait has to come first.
    WaitForSingleObject(handle, INFINITE);
    CloseHandle(handle);
}

// ---- Files ----

uint32_t LastError() {
    return GetLastError();
}

uint32_t LengthError(uint64_t length) {
    // Windows itself gives ERROR_FILE_INVALID when an empty file is to be mapped.
    return length == 0 ? ERROR_FILE_INVALID : ERROR_FILE_TOO_LARGE;
}

bool IsLeadByte(char byte) {
    // In double-byte code pages the second byte can equal a backslash: in code page 932 the bytes
    // 0x83 0x5C are one character. Whoever looks for separators has to step over such pairs.
    return IsDBCSLeadByte(static_cast<BYTE>(byte));
}

bool PathExists(const char* path) {
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

bool IsFile(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsRefusedPath(uint32_t error) {
    // These codes object to the path's wording. That nothing was found there is not among them.
    return error == ERROR_INVALID_NAME || error == ERROR_FILENAME_EXCED_RANGE || error == ERROR_BAD_PATHNAME;
}

bool MakeDirectory(const char* path) {
    return CreateDirectoryA(path, nullptr);
}

bool RemoveFile(const char* path) {
    return DeleteFileA(path);
}

bool RenameFile(const char* from, const char* to) {
    return MoveFileA(from, to);
}

void SetAttributesAndTime(const char* path, uint32_t attributes, uint64_t time) {
    SetFileAttributesA(path, attributes);
    const HANDLE file = OpenHandle(path, GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) return;
    // FILETIME holds the low half first: 0x01D0000012345678 is split into 0x12345678 and
    // 0x01D00000.
    const FILETIME moment = {static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
    SetFileTime(file, &moment, &moment, &moment);
    CloseHandle(file);
}

std::FILE* Stream::Open(const char* path, Mode mode) {
    // The "N" keeps child processes from inheriting the file, like "e" on Linux.
    return std::fopen(path, mode == Mode::kRead ? "rbN" : mode == Mode::kWrite ? "wbN" : "abN");
}

MappableFile::MappableFile(const char* path, Mode mode) {
    const bool readOnly = mode == Mode::kRead;
    const DWORD access = GENERIC_READ | (readOnly ? 0 : GENERIC_WRITE);
    // A draft shares deletion so that it can be renamed while it is open, and it is created when
    // missing. The other modes need an existing file and then hold it in place.
    const HANDLE file = mode == Mode::kDraft ? OpenHandle(path, access, kShareEverything, OPEN_ALWAYS)
                                             : OpenDenyingDeletion(path, access);
    if (file == INVALID_HANDLE_VALUE) return;
    // On success the descriptor takes the handle over, and _close ends both. On failure the handle
    // is still this constructor's to close.
    m_descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_NOINHERIT | (readOnly ? _O_RDONLY : _O_RDWR));
    if (IsOpen()) return;
    CloseHandle(file);
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);  // the C runtime leaves the code of the open before, which succeeded
}

MappableFile::~MappableFile() {
    if (m_section) CloseHandle(m_section);
    if (IsOpen() && m_isOwner) _close(m_descriptor);
}

bool MappableFile::IsAt(const char* path) const {
    // Asking for attributes only does not clash with the sharing modes of other handles, so the
    // file can be looked at while it is in use.
    const HANDLE named = OpenHandle(path, FILE_READ_ATTRIBUTES, kShareEverything, OPEN_EXISTING);
    if (named == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION mine, theirs;
    const bool isSame = GetFileInformationByHandle(HandleOf(m_descriptor), &mine) &&
                        GetFileInformationByHandle(named, &theirs) &&
                        mine.dwVolumeSerialNumber == theirs.dwVolumeSerialNumber &&
                        mine.nFileIndexHigh == theirs.nFileIndexHigh && mine.nFileIndexLow == theirs.nFileIndexLow;
    // Closed only after the comparison, because a file index identifies a file reliably only while
    // the file is open.
    CloseHandle(named);
    return isSame;
}

std::optional<uint64_t> MappableFile::SeekToEnd() {
    LARGE_INTEGER end;
    if (!SetFilePointerEx(HandleOf(m_descriptor), {}, &end, FILE_END)) return std::nullopt;
    return end.QuadPart;
}

bool MappableFile::Empty() {
    const HANDLE file = HandleOf(m_descriptor);
    // SetEndOfFile cuts at the current position, hence the seek first. It also leaves the next
    // Write at the start. Windows refuses the cut while a view of the file is mapped.
    return SetFilePointerEx(file, {}, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}

bool MappableFile::Write(const void* data, uint32_t size) {
    DWORD written = 0;
    return ::WriteFile(HandleOf(m_descriptor), data, size, &written, nullptr) && written == size;
}

bool MappableFile::PrepareMapping(uint32_t size, bool writable) {
    // A writable section larger than the file extends the file to `size`, and a size of 0 stands
    // for the file's present length.
    m_section = CreateFileMappingW(HandleOf(m_descriptor), nullptr, writable ? PAGE_READWRITE : PAGE_READONLY, 0, size,
                                   nullptr);
    return m_section != nullptr;
}

void* MappableFile::Map(uint32_t offset, uint32_t length, bool read, bool write) const {
    // Needs the section from PrepareMapping, which must have been made writable if `write` is set.
    // `offset` must be a multiple of MappingGranularity.
    return MapViewOfFile(m_section, (read ? FILE_MAP_READ : 0) | (write ? FILE_MAP_WRITE : 0), 0, offset, length);
}

uint32_t MappingGranularity() {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    // Views start at multiples of this, not of the page size: typically 65536 against 4096.
    return system.dwAllocationGranularity;
}

bool FlushView(void* base, uint32_t length) {
    return FlushViewOfFile(base, length);
}

void UnmapView(void* base, uint32_t /*length*/) {
    // `base` must be the very address that Map returned, not one inside the view.
    UnmapViewOfFile(base);
}

bool LockDescriptor(int descriptor) {
    return LockHandle(HandleOf(descriptor));
}

bool UnlockDescriptor(int descriptor) {
    return UnlockHandle(HandleOf(descriptor));
}

}  // namespace Platform
}  // namespace FileSystem
