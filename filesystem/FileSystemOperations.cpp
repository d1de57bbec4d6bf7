// The operations of IFileSystem: their entry tests, and the few that have logic of their own.
#include <algorithm>

#include "filesystem/FileSystem.h"
#include "filesystem/codec/Scrambler.h"
#include "filesystem/package/Directories.h"
#include "filesystem/platform/File.h"
#include "filesystem/stream/LooseFile.h"
#include "filesystem/support/FileName.h"

namespace FileSystem {
namespace {

bool CopyContent(IReadFile& source, IWriteFile& destination) {
    uint8_t piece[4096];
    for (uint32_t remaining = source.GetSize(); remaining > 0;) {
        const uint32_t count = source.Read(piece, std::min<uint32_t>(remaining, sizeof piece));
        if (count == 0 || destination.Write(piece, count) != count) return false;
        remaining -= count;
    }
    return destination.Flush();
}

bool GivesItsFirstByte(IReadFile& file) {
    uint8_t first = 0;
    return file.GetSize() == 0 || (file.Read(&first, 1) == 1 && file.Seek(0, kSeekStart));
}

bool Deliver(const std::optional<UPDATE_PROGRESS>& found, UPDATE_PROGRESS* progress) {
    if (!found || !progress) return false;
    *progress = *found;
    return true;
}

}  // namespace

// ---- Names and scrambling ----

FileId FileSystem::HashFileName(const char* name) {
    return ::FileSystem::HashFileName(name);
}

bool FileSystem::NormalizeFileName(char* name) {
    return ::FileSystem::NormalizeFileName(name);
}

bool FileSystem::EncodeBuffer(const char* name, void* buffer, uint32_t size) {
    return name && buffer && size > 0 &&
           DecodeBufferWithFileKey(HashFileName(name), {static_cast<uint8_t*>(buffer), size});
}

bool FileSystem::DecodeBuffer(const char* name, void* buffer, uint32_t size) {
    return EncodeBuffer(name, buffer, size);
}

// ---- Opening and extracting ----

IReadFile* FileSystem::OpenReadFile(const char* name, int mode, bool allowRemote, bool async) {
    if (!name) return nullptr;
    if (mode == kOpenDiskUnchecked) return OpenExternFile(name, async).release();
    if (!IsReady()) return nullptr;

    // Each tree is searched once, and the server's list beside the index, as a search of a large tree is mostly
    // waiting for memory.
    const FileId id = LinkedId(name);
    if (!m_updateEnabled) return OpenByMode(name, id, m_packages->FindFile(id), mode, async).release();
    const UpdateManager::ListedFile file = m_updates->FindListedFile(id);
    if (file.serverVersion == 0) return nullptr;
    if (!file.packaged || file.packaged->Version() != file.serverVersion) {
        return allowRemote ? m_updates->OpenReadFile(id).release() : nullptr;
    }
    return OpenByMode(name, id, file.packaged, mode, async).release();
}

Handle<IReadFile> FileSystem::OpenByMode(const char* name, FileId id,
                                         const std::optional<PackageManager::IndexedFile>& packaged, int mode,
                                         bool async) {
    Handle<IReadFile> file;
    if (mode == kOpenDiskFirst || mode == kOpenDiskOnly) file = OpenExternFile(name, async);
    if (!file && (mode == kOpenPackagesFirst || mode == kOpenDiskFirst || mode == kOpenPackagesOnly)) {
        file = m_packages->OpenReadFile(id, packaged, async);
        // A large packed file shows damage only once it is read, and where a loose copy stands behind it, that must be
        // known now.
        if (file && mode == kOpenPackagesFirst && !async && !GivesItsFirstByte(*file)) file.reset();
    }
    if (!file && mode == kOpenPackagesFirst) file = OpenExternFile(name, async);
    return file;
}

Handle<IReadFile> FileSystem::OpenExternFile(const char* name, bool async) {
    if (m_externFileOpener) return Handle<IReadFile>(m_externFileOpener->OpenExternFile(name));
    return OpenLooseReadFile(m_allocator, name, async);
}

IWriteFile* FileSystem::OpenWriteFile(const char* path, bool append) {
    return path ? OpenLooseWriteFile(m_allocator, path, append).release() : nullptr;
}

bool FileSystem::GetFileAttributesAndTime(const char* name, uint32_t* attributes, uint64_t* time) {
    return IsReady() && name && m_packages->GetFileAttributesAndTime(LinkedId(name), attributes, time);
}

bool FileSystem::ExtractFile(const char* name, const char* destination) {
    if (!destination) return false;
    // Another process may have stored a newer version meanwhile, in any package.
    if (IsReady()) m_packages->CatchUpWithFolder();
    {
        const Handle<IReadFile> source(OpenReadFile(name, kOpenPackagesFirst, /*allowRemote=*/false, /*async=*/false));
        if (!source) return false;
        MakeParentDirectories(m_allocator, destination);
        const Handle<IWriteFile> copy(OpenWriteFile(destination, /*append=*/false));
        if (!copy || !CopyContent(*source, *copy)) return false;
    }
    uint32_t attributes = 0;
    uint64_t time = 0;
    if (GetFileAttributesAndTime(name, &attributes, &time))
        Platform::SetAttributesAndTime(destination, attributes, time);
    return true;
}

// ---- Files and resource groups ----

bool FileSystem::IsFileExist(const char* name) {
    return IsReady() && name && m_updates->IsFileExistByHash(HashFileName(name));
}

bool FileSystem::IsFileReady(const char* name) {
    return IsReady() && name && m_updates->IsFileReadyByHash(HashFileName(name));
}

bool FileSystem::IsFileUpdateFailed(const char* name) {
    return IsReady() && name && m_updates->IsFileUpdateFailed(HashFileName(name));
}

bool FileSystem::IsResourceGroup(const char* name) {
    return IsReady() && name && m_updates->IsResourceGroupByHash(HashFileName(name));
}

bool FileSystem::IsResourceGroupReady(const char* name) {
    return IsReady() && name && m_updates->IsResourceGroupReadyByHash(HashFileName(name));
}

bool FileSystem::IsGroupUpdateFailed(const char* name) {
    return IsReady() && name && m_updates->IsGroupUpdateFailed(HashFileName(name));
}

bool FileSystem::GetFileVersions(const char* name, uint32_t* local, uint32_t* server) {
    return IsReady() && name && GetVersions(LinkedId(name), local, server);
}

bool FileSystem::GetFileVersionsNoLink(const char* name, uint32_t* local, uint32_t* server) {
    return IsReady() && name && GetVersions(HashFileName(name), local, server);
}

bool FileSystem::GetVersions(FileId id, uint32_t* local, uint32_t* server) const {
    if (!local || !server) return false;
    *local = m_packages->GetFileVersion(id);
    *server = m_updates->GetServerVersion(id);
    return true;
}

// ---- Requests and their results ----

bool FileSystem::AddFileToUpdateGroup(const char* name, const char* updateGroup) {
    return IsReady() && m_updates->AddFileToUpdateGroup(name, updateGroup);
}

bool FileSystem::AddGroupToUpdateGroup(const char* name, const char* updateGroup) {
    return IsReady() && m_updates->AddGroupToUpdateGroup(name, updateGroup);
}

bool FileSystem::CancelAllUpdates() {
    return IsReady() && m_updates->CancelAllUpdates();
}

bool FileSystem::ClearUpdateGroups() {
    return IsReady() && m_updates->ClearUpdateGroups();
}

bool FileSystem::ClearUpdateGroup(const char* updateGroup) {
    return IsReady() && m_updates->ClearUpdateGroup(updateGroup);
}

bool FileSystem::ResetFailedUpdates() {
    return IsReady() && m_updates->ResetFailedUpdates();
}

bool FileSystem::PopFinishedFiles(char* buffer, uint32_t size) {
    return IsReady() && m_updates->FileResults().finished.Pop(buffer, size);
}

bool FileSystem::PopFailedFiles(char* buffer, uint32_t size) {
    return IsReady() && m_updates->FileResults().failed.Pop(buffer, size);
}

bool FileSystem::PopFinishedGroups(char* buffer, uint32_t size) {
    return IsReady() && m_updates->GroupResults().finished.Pop(buffer, size);
}

bool FileSystem::PopFailedGroups(char* buffer, uint32_t size) {
    return IsReady() && m_updates->GroupResults().failed.Pop(buffer, size);
}

// ---- Work in the background ----

bool FileSystem::StartIdleUpdate() {
    return IsReady() && m_updates->StartIdleUpdate();
}

bool FileSystem::IsIdleUpdateComplete() {
    return IsReady() && m_updates->IsIdleUpdateComplete();
}

bool FileSystem::IsIdleUpdating() {
    return IsReady() && m_updates->IsIdleUpdating();
}

bool FileSystem::SetIdleUpdateTasksEnabled(bool enabled) {
    return IsReady() && m_updates->SetIdleUpdateTasksEnabled(enabled);
}

bool FileSystem::IsIdleUpdateTasksEnabled() {
    return IsReady() && m_updates->IsIdleUpdateTasksEnabled();
}

bool FileSystem::IsIdleUpdateTaskListEmpty() {
    return IsReady() && m_updates->IsIdleUpdateTaskListEmpty();
}

bool FileSystem::ClearIdleUpdateTasks() {
    return IsReady() && m_updates->ClearIdleUpdateTasks();
}

bool FileSystem::AddIdleUpdateTask(const char* name) {
    return IsReady() && m_updates->AddIdleUpdateTask(name);
}

// ---- Progress ----

uint32_t FileSystem::GetUpdatingCount() {
    return IsReady() ? m_updates->GetUpdatingCount() : 0;
}

float FileSystem::GetDownloadSpeed() {
    return IsReady() ? m_updates->GetDownloadSpeed() : 0;
}

bool FileSystem::GetFileUpdateProgress(const char* name, UPDATE_PROGRESS* progress) {
    return IsReady() && name && Deliver(m_updates->GetFileUpdateProgress(HashFileName(name)), progress);
}

bool FileSystem::GetResourceGroupProgress(const char* name, UPDATE_PROGRESS* progress) {
    return IsReady() && name && Deliver(m_updates->GetResourceGroupProgress(HashFileName(name)), progress);
}

bool FileSystem::GetUpdateProgress(UPDATE_PROGRESS* progress) {
    return IsReady() && Deliver(m_updates->GetUpdateProgress(), progress);
}

bool FileSystem::GetVersionFileProgress(UPDATE_PROGRESS* progress) {
    return Deliver(m_updates->GetVersionFileProgress(), progress);
}

float FileSystem::GetVerifyProgress() {
    return m_packages->GetVerifyProgress();
}

float FileSystem::GetCheckOutProgress() {
    return m_packages->GetCheckOutProgress();
}

float FileSystem::GetPhase3Progress() {
    return m_packages->GetPhase3Progress();
}

}  // namespace FileSystem
