// The platform layer on Linux, where the file system runs under the sanitizers and the fuzzer.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "filesystem/platform/Clock.h"
#include "filesystem/platform/File.h"
#include "filesystem/platform/Mutex.h"
#include "filesystem/platform/NativeThread.h"

namespace FileSystem {
namespace {

// A path with forward slashes only. One that is too long becomes the empty path, which names nothing.
class NativePath {
public:
    explicit NativePath(const char* path) {
        // The length must stay below the array's size so that the terminator fits. With Linux's
        // PATH_MAX of 4096, a path of 4095 characters is copied whole, while one of 4096 copies
        // nothing and the '\0' lands at m_text[0].
        const size_t length = std::strlen(path);
        *std::replace_copy(path, path + (length < sizeof m_text ? length : 0), m_text, '\\', '/') = '\0';
    }
    // The pointer leads into this object. A temporary passed straight to a system call lives until
    // that call returns; a pointer kept longer would dangle.
    operator const char*() const { return m_text; }

private:
    char m_text[PATH_MAX];
};

}  // namespace

// ---- Locks ----

Mutex::~Mutex() {
    pthread_mutex_destroy(&m_native);
}

void Mutex::Lock() {
    pthread_mutex_lock(&m_native);
}

void Mutex::Unlock() {
    pthread_mutex_unlock(&m_native);
}

Signal::~Signal() {
    pthread_cond_destroy(&m_native);
}

void Signal::Notify() {
    // The flag changes under the lock that Wait tests it under, so a notification cannot slip in
    // between Wait's test and its sleep and be lost.
    MutexLock lock(m_lock);
    m_notified = true;
    pthread_cond_signal(&m_native);
}

void Signal::Wait(uint32_t milliseconds) {
    // ThreadSanitizer follows this wait but not pthread_cond_clockwait, so the end is given in calendar time.
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // The sum is made in 64 bits, since 4295 ms in nanoseconds already overflow 32. The split
    // below keeps tv_nsec under one second, as pthread_cond_timedwait demands: 900'000'000 ns now
    // plus 250 ms gives 1'150'000'000, so one second is carried and 150'000'000 remain.
    const uint64_t nanoseconds = now.tv_nsec + uint64_t{milliseconds} * 1'000'000;
    const timespec end = {.tv_sec = now.tv_sec + static_cast<time_t>(nanoseconds / 1'000'000'000),
                          .tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000)};
    MutexLock lock(m_lock);
    // A plain test without a loop is enough because an early return is allowed. The wait gives the
    // mutex up while it sleeps and holds it again on return, so MutexLock can still release it.
    if (!m_notified) pthread_cond_timedwait(&m_native, &m_lock.m_native, &end);
    // Cleared after a time-out too. Several notifications before one wait therefore end that
    // single wait only.
    m_notified = false;
}

// ---- Time ----

uint64_t Clock::Detail::SystemMilliseconds() {
    timespec now;
    // The monotonic clock does not jump when somebody sets the calendar time, so differences
    // between two readings stay meaningful.
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * uint64_t{1000} + now.tv_nsec / 1'000'000;
}

void Clock::Sleep(uint32_t milliseconds) {
    usleep(milliseconds * 1000);
}

namespace Platform {

// ---- Threads ----

std::optional<ThreadHandle> StartThread(ThreadStart& start) {
    // pthread_create wants a function that returns a pointer, so this adapts `proc`. It reads
    // `start` on the new thread, possibly after StartThread has returned.
    const auto entry = [](void* argument) -> void* {
        const auto* call = static_cast<ThreadStart*>(argument);
        call->proc(call->argument);
        return nullptr;
    };
    pthread_t thread;
    if (pthread_create(&thread, nullptr, entry, &start) != 0) return std::nullopt;
    return thread;
}

void JoinThread(ThreadHandle thread) {
    pthread_join(thread, nullptr);
}

// ---- Files ----

uint32_t LastError() {
    // errno belongs to the calling thread and the next failing call overwrites it, so ask right
    // after the failure.
    return errno;
}

uint32_t LengthError(uint64_t length) {
    // No limit is tested here: a length other than 0 is reported as too big, whatever it is.
    return length == 0 ? EINVAL : EFBIG;
}

bool IsLeadByte(char /*byte*/) {
    // Each byte of a path stands for itself here. NativePath relies on the same when it replaces
    // every backslash byte.
    return false;
}

bool PathExists(const char* path) {
    return access(NativePath(path), F_OK) == 0;
}

bool IsFile(const char* path) {
    struct stat status;
    // Whatever exists and is not a folder counts as a file, devices and pipes included.
    return stat(NativePath(path), &status) == 0 && !S_ISDIR(status.st_mode);
}

bool IsRefusedPath(uint32_t error) {
    return error == ENAMETOOLONG || error == ENOTDIR;
}

bool MakeDirectory(const char* path) {
    // The umask takes its bits off 0777. The parent must exist, and a folder that is already there
    // gives false.
    return mkdir(NativePath(path), 0777) == 0;
}

bool RemoveFile(const char* path) {
    return unlink(NativePath(path)) == 0;
}

bool RenameFile(const char* from, const char* to) {
    // POSIX rename silently replaces an existing target, whereas MoveFileA refuses one. The test
    // brings the two platforms into line.
    return !PathExists(to) && rename(NativePath(from), NativePath(to)) == 0;
}

void SetAttributesAndTime(const char* path, uint32_t attributes, uint64_t time) {
    constexpr uint32_t kReadOnlyAttribute = 1;
    constexpr uint64_t kTicksPerSecond = 10'000'000;
    constexpr time_t kSecondsFrom1601To1970 = 11'644'473'600;

    const NativePath native(path);
    if (attributes & kReadOnlyAttribute) chmod(native, 0444);
    // `time` counts 100 ns ticks from 1601. A value of 116'444'736'000'000'015 is 11'644'473'600
    // whole seconds and 15 ticks, which gives second 0 of 1970 and 1500 ns.
    const timespec moment = {.tv_sec = static_cast<time_t>(time / kTicksPerSecond) - kSecondsFrom1601To1970,
                             .tv_nsec = static_cast<long>(time % kTicksPerSecond * 100)};
    const timespec times[] = {moment, moment};
    utimensat(AT_FDCWD, native, times, 0);
}

std::FILE* Stream::Open(const char* path, Mode mode) {
    // The "e" closes the descriptor on exec, so no child program inherits it.
    std::FILE* file = std::fopen(NativePath(path), mode == Mode::kRead ? "rbe" : mode == Mode::kWrite ? "wbe" : "abe");
    // Unlike Windows, Linux opens a folder for reading.
    if (struct stat status; file && fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

MappableFile::MappableFile(const char* path, Mode mode) {
    // Only a draft is created when it is missing; the other modes fail then. What a draft already
    // contains is kept.
    const int flags = mode == Mode::kRead ? O_RDONLY : mode == Mode::kReadWrite ? O_RDWR : O_RDWR | O_CREAT;
    m_descriptor = open(NativePath(path), flags | O_CLOEXEC, S_IRUSR | S_IWUSR);
}

MappableFile::~MappableFile() {
    if (IsOpen() && m_isOwner) close(m_descriptor);
}

bool MappableFile::IsAt(const char* path) const {
    struct stat mine, named;
    // Device and inode together identify a file. After the path has been renamed over, the
    // descriptor still refers to the old file and the comparison fails.
    return fstat(m_descriptor, &mine) == 0 && stat(NativePath(path), &named) == 0 && mine.st_dev == named.st_dev &&
           mine.st_ino == named.st_ino;
}

std::optional<uint64_t> MappableFile::SeekToEnd() {
    const off_t end = lseek(m_descriptor, 0, SEEK_END);
    if (end < 0) return std::nullopt;
    return end;
}

// An empty file is left as it is: on ext4 a truncation to 0 makes the next close write the file back at once.
bool MappableFile::Empty() {
    struct stat status;
    if (fstat(m_descriptor, &status) != 0) return false;
    // ftruncate leaves the position alone. Without the seek, a following Write would start at the
    // old position and leave a gap of zeros before it.
    return (status.st_size == 0 || ftruncate(m_descriptor, 0) == 0) && lseek(m_descriptor, 0, SEEK_SET) == 0;
}

bool MappableFile::Write(const void* data, uint32_t size) {
    // A partial write counts as a failure, but the bytes that got through stay in the file and the
    // position has moved on.
    return write(m_descriptor, data, size) == ssize_t{size};
}

bool MappableFile::PrepareMapping(uint32_t size, bool /*writable*/) {
    return size > 0;
}

void* MappableFile::Map(uint32_t offset, uint32_t length, bool read, bool write) const {
    const int protection = (read ? PROT_READ : 0) | (write ? PROT_WRITE : 0);
    // `offset` must be a multiple of MappingGranularity. MAP_SHARED carries writes through to the
    // file and to other mappings of it.
    void* base = mmap(nullptr, length, protection, MAP_SHARED, m_descriptor, offset);
    return base == MAP_FAILED ? nullptr : base;
}

uint32_t MappingGranularity() {
    return getpagesize();
}

bool FlushView(void* base, uint32_t length) {
    // Like FlushViewOfFile, this does not wait for the disk.
    return msync(base, length, MS_ASYNC) == 0;
}

void UnmapView(void* base, uint32_t length) {
    munmap(base, length);
}

// The call waits until the lock is free. A signal can interrupt that wait with EINTR, which the
// macro answers by trying again.
bool LockDescriptor(int descriptor) {
    // Unlike fcntl's locks, flock's also work on a read-only descriptor and between two of one process.
    return TEMP_FAILURE_RETRY(flock(descriptor, LOCK_EX)) == 0;
}

bool UnlockDescriptor(int descriptor) {
    return flock(descriptor, LOCK_UN) == 0;
}

}  // namespace Platform
}  // namespace FileSystem
