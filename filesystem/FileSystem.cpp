#include "filesystem/FileSystem.h"

namespace FileSystem {

IFileSystem* CreateFileSystem(const FILE_SYSTEM_PARAMETER* parameter) {
    return CreateFileSystem(parameter, nullptr);
}

IFileSystem* CreateFileSystem(const FILE_SYSTEM_PARAMETER* parameter, const char* const* checkOutNames) {
    // The size comes first: in a block of another layout the allocator may lie anywhere.
    if (!parameter || parameter->size != sizeof *parameter || parameter->version != kParameterVersion ||
        !parameter->memoryAllocator) {
        return nullptr;
    }
    IMemoryAllocator& allocator = *parameter->memoryAllocator;
    Owned<FileSystem> fileSystem = New<FileSystem>(allocator, "FileSystem::CreateFileSystem", allocator);
    return fileSystem && fileSystem->Init(*parameter, checkOutNames) ? fileSystem.release() : nullptr;
}

// ---- Beginning and end ----

bool FileSystem::Init(const FILE_SYSTEM_PARAMETER& parameter, const char* const* checkOutNames) {
    m_updateEnabled = parameter.updateEnabled;
    m_externFileOpener = parameter.externFileOpener;
    if (!CreateManagers() || !InitManagers(parameter, checkOutNames) || (parameter.waitForReady && !WaitForReady())) {
        return false;
    }
    Note("Init File System success.");
    return true;
}

bool FileSystem::CreateManagers() {
    constexpr const char* kTag = "FileSystem::FileSystem::Init";
    m_log = New<LogManager>(m_allocator, kTag);
    m_links = New<FileLinkManager>(m_allocator, kTag, m_allocator);
    if (!m_log || !m_links) return false;

    const Owner owner = {m_allocator, *m_log};
    IStateObserver& observer = *this;
    m_packages = New<PackageManager>(m_allocator, kTag, owner, observer);
    if (m_packages) m_updates = New<UpdateManager>(m_allocator, kTag, owner, observer, *m_packages, *m_links);
    return m_updates != nullptr;
}

bool FileSystem::InitManagers(const FILE_SYSTEM_PARAMETER& parameter, const char* const* checkOutNames) {
    m_log->SetSink(parameter.logSystem);
    Note("Init Log System...");
    Note("Init Log System success.");

    // The links are loaded on the way to the ready state.
    Note("Init File Link Manager...");
    Note("Init File Link Manager success.");

    Note("Init Package Manager...");
    const bool packagesStarted = m_packages->Init(parameter);
    Note(packagesStarted ? "Init Package Manager success." : "Init Package Manager failed.");
    if (!packagesStarted) return false;

    Note("Init Update Manager...");
    const bool updatesStarted = m_updates->Init(parameter, checkOutNames);
    Note(updatesStarted ? "Init Update success." : "Init Update failed.");
    return updatesStarted;
}

bool FileSystem::WaitForReady() {
    constexpr uint32_t kPollMilliseconds = 10;
    Note("Begin wait for ready.");
    while (GetState() < kStateReady) m_stateChanged.Wait(kPollMilliseconds);
    Note(IsReady() ? "Wait for ready success." : "Wait for ready failed.");
    return IsReady();
}

void FileSystem::Exit() {
    if (!m_updates) return;  // nothing has been started
    {
        // One manager's thread must not lead the way to the ready state through the other while that one ends.
        MutexLock lock(m_lock);
        m_exiting = true;
    }
    Note("Exit Update Manager.");
    m_updates->Exit();
    Note("Exit Package manager.");
    m_packages->Exit();
    Note("Exit File Link manager.");
    m_links->Clear();
    Note("Exit Log manager.");
    Note("Exit Log System.");
    m_log->SetSink(nullptr);
}

// ---- The combined state ----

uint32_t FileSystem::GetState() {
    MutexLock lock(m_lock);
    return m_state;
}

void FileSystem::UpdateState() {
    // The managers are asked under the lock, so that a slower thread cannot store an older picture.
    MutexLock lock(m_lock);
    const State state = CombineStates();
    if (m_exiting || state <= m_state) return;
    m_state = state == kStateReady && !PrepareForReady() ? kStateFailed : state;
    m_stateChanged.Notify();
}

State FileSystem::CombineStates() const {
    switch (m_packages->GetState()) {
        case PackageManager::State::kCreated:
            return kStateFailed;
        case PackageManager::State::kLoadingLists:
            return kStateLoadingLists;
        case PackageManager::State::kVerifying:
            return kStateVerifying;
        case PackageManager::State::kPhase3:
            return kStatePhase3;
        case PackageManager::State::kCheckingOut:
            return kStateCheckingOut;
        case PackageManager::State::kReady:
            break;
    }
    if (!m_updateEnabled) return kStateReady;

    switch (m_updates->GetState()) {
        case UpdateManager::State::kOff:
        case UpdateManager::State::kQuerying:
            return kStateQueryingServers;
        case UpdateManager::State::kUpdatingVersionFile:
            return kStateUpdatingVersionFile;
        case UpdateManager::State::kRunning:
            return kStateReady;
        case UpdateManager::State::kFailed:
            break;
    }
    return kStateFailed;
}

bool FileSystem::PrepareForReady() {
    const bool linksLoaded = m_links->Load(*m_packages);
    if (!linksLoaded) m_log->Log(kLogError, "Load file link information failed.");
    const bool groupsChecked = m_updates->CheckResourceGroupsReady();
    if (!groupsChecked) m_log->Log(kLogError, "check resource group ready flags failed.");
    return linksLoaded && groupsChecked;
}

}  // namespace FileSystem
