// Fetching and loading the version file, and the questions that it answers.
#include "filesystem/platform/Clock.h"
#include "filesystem/update/UpdateManager.h"

namespace FileSystem {

// Reads the three sections into the manager's file list and resource groups.
class UpdateManager::VersionFileLoader {
public:
    VersionFileLoader(UpdateManager& manager, IReadFile& file, bool isDownloaded)
        : m_manager(manager), m_reader(file), m_isDownloaded(isDownloaded) {}

    bool Load() {
        return ReadSection(kRecordSize + sizeof(uint32_t), &VersionFileLoader::ReadLinkGroup) &&
               ReadSection(kLeastGroupSize, &VersionFileLoader::ReadResourceGroup) &&
               ReadSection(kRecordSize, &VersionFileLoader::ReadPlainFile) && !IsAnyGroupAFile();
    }

private:
    static constexpr const char* kTag = "FileSystem::UpdateManager::UpdateVersionFile";
    static constexpr uint32_t kRecordSize = VERSION_FILE_RECORD::kStoredSize;
    static constexpr uint32_t kLeastGroupSize = 28;
    static constexpr uint32_t kVariantSize = 10;

    // A count, and then that many items.
    bool ReadSection(uint32_t leastItemSize, bool (VersionFileLoader::*readItem)()) {
        uint32_t count = 0;
        if (m_manager.IsExiting() || !m_reader.ReadCount(count, leastItemSize)) return false;
        while (count > 0 && (this->*readItem)()) --count;
        return count == 0;
    }

    template <class T>
    bool ReadArray(Array<T>& items, uint32_t itemSize, bool (VersionFileLoader::*readItem)(T&)) {
        uint32_t count = 0;
        if (!m_reader.ReadCount(count, itemSize)) return false;
        if (count == 0) return true;
        items = Array<T>(m_manager.m_owner.allocator, count, kTag);
        return items && std::all_of(items.begin(), items.end(), [&](T& item) { return (this->*readItem)(item); });
    }

    bool ReadLinkGroup() { return ReadLinkedFile() && ReadSection(kRecordSize, &VersionFileLoader::ReadLinkedFile); }

    bool ReadLinkedFile() {
        VERSION_FILE_RECORD record;
        return m_reader.ReadRecord(record) && Enter(record, /*inGroup=*/false);
    }

    bool ReadResourceGroup() {
        ResourceGroup::Description description;
        if (!m_reader.ReadU64(description.id) || !m_reader.ReadU16(description.version) ||
            !m_reader.ReadU16(description.fullVersion) || !ReadSizes(description.full) ||
            !ReadArray(description.patches, kVariantSize, &VersionFileLoader::ReadPatch) ||
            !description.CanReachVersion() ||
            !ReadArray(description.members, kRecordSize, &VersionFileLoader::ReadMember)) {
            return false;
        }
        const FileId id = description.id;
        auto group = New<ResourceGroup>(m_manager.m_owner.allocator, kTag, m_manager, std::move(description));
        return group && m_manager.m_resourceGroups.Insert(id, std::move(group));
    }

    bool ReadPatch(ResourceGroup::Variant& patch) { return m_reader.ReadU16(patch.fromVersion) && ReadSizes(patch); }

    bool ReadSizes(ResourceGroup::Variant& variant) {
        return m_reader.ReadU32(variant.headerSize) && m_reader.ReadU32(variant.totalSize);
    }

    bool ReadMember(FileId& id) {
        VERSION_FILE_RECORD record;
        if (!m_reader.ReadRecord(record)) return false;
        id = record.id;
        return Enter(record, /*inGroup=*/true);
    }

    bool ReadPlainFile() {
        VERSION_FILE_RECORD record;
        return m_reader.ReadRecord(record) && !m_manager.m_serverFiles.Find(record.id) &&
               Enter(record, /*inGroup=*/false);
    }

    // The packages keep a group's version under its id, where that file's would be, so the two would overwrite each
    // other's, and none of the file's later releases could come in.
    bool IsAnyGroupAFile() const {
        for (const auto& group : m_manager.m_resourceGroups) {
            if (m_manager.m_serverFiles.Find(group.key)) return true;
        }
        return false;
    }

    // The update server gives the version file's own entry, and no record in a list may stand in for that: a removed
    // one would keep out every later release. A download that lists it is refused. A file that the packages already
    // hold, which an earlier release took or a base package brings, is read without such records; so is a refused
    // download at the next start, since it has been stored by then.
    bool Enter(const VERSION_FILE_RECORD& record, bool inGroup) {
        if (record.id == kVersionFileId) return !m_isDownloaded;
        return m_manager.m_serverFiles.Set(record.id, {record.Size(), record.version, record.IsRemoved(), inGroup});
    }

    UpdateManager& m_manager;
    PackageConfigFileReader m_reader;
    const bool m_isDownloaded;
};

// ---- Bringing it up to date ----

bool UpdateManager::UpdateVersionFile() {
    m_owner.log.Log(kLogInformation, "Begin update version file.");
    DownloadRequest request;
    {
        MutexLock lock(m_lock);
        request = m_versionFile;
    }
    const FILE_INFORMATION itself = {request.totalSize, static_cast<uint16_t>(request.toVersion), false, false};
    if (IsExiting() || !m_serverFiles.Insert(kVersionFileId, itself)) return false;
    if (GetLocalVersion(kVersionFileId) == request.toVersion) return LoadVersionFile(/*isDownloaded=*/false);
    if (!CanArrive(request)) {
        m_owner.log.Log(kLogError,
                        "Update version file failed: the server's version %u cannot replace the stored "
                        "version %u.",
                        request.toVersion, m_packages.GetHighestVersion(kVersionFileId));
        return false;
    }

    for (uint32_t retry = 1; !DownloadVersionFile(request); ++retry) {
        if (IsExiting()) return false;
        if (retry > kStartUpRetries) {
            m_owner.log.Log(kLogInformation, "Update version file failed, no more retry.");
            return false;
        }
        m_owner.log.Log(kLogInformation, "Update version file failed, wait for one second to retry(%u/100).", retry);
        if (!PauseBeforeRetry()) return false;
    }
    m_owner.log.Log(kLogInformation, "Update version file success.");
    return LoadVersionFile(/*isDownloaded=*/true);
}

// One try, within which the download is retried like that of any file.
bool UpdateManager::DownloadVersionFile(const DownloadRequest& request) {
    if (!DownLoadFile(request)) return false;
    while (!IsExiting()) {
        ProcessUpdatingTasks();
        UpdateSpeed();
        if (!IsFileUpdating(request.id)) return HasArrived(request);
        m_updateSignal.Wait(Clock::kPollMilliseconds);
    }
    return false;
}

bool UpdateManager::LoadVersionFile(bool isDownloaded) {
    m_owner.log.Log(kLogInformation, "Begin load version file.");
    const Handle<IReadFile> file = m_packages.OpenReadFile(kVersionFileId, /*async=*/false);
    if (!file) {
        m_owner.log.Log(kLogInformation, "open version file failed.");
        return false;
    }
    if (!VersionFileLoader(*this, *file, isDownloaded).Load()) return false;
    AddRemovalMarkers();
    {
        MutexLock lock(m_lock);
        RestartScans();
    }
    m_owner.log.Log(kLogInformation, "Load version file success.");
    return true;
}

// Stands in the packages for a removed file, for the hosts that read them with updating off. No older version of the
// file is stored after it.
static PACKAGE_FILE_INDEX RemovalRecord(FileId id, uint16_t version) {
    return Sealed(PACKAGE_FILE_INDEX{.id = id, .version = version, .flags = kEntryRemoved});
}

// Only once the whole file is accepted, and from the records that stand in it: a removal is stored for good, since no
// later release may list the file below it. Every start looks, since an earlier one may have ended before its marker
// was stored, or a group's package may have brought an older version since. A marker that is lost does no harm while
// the server lists the file as removed.
void UpdateManager::AddRemovalMarkers() {
    for (const auto& file : m_serverFiles) {
        if (file.value.removed) AddRemovalMarker(file.key, file.value.version);
    }
}

// Makes the packages forget an older version of a removed file.
bool UpdateManager::AddRemovalMarker(FileId id, uint16_t version) {
    const uint16_t local = GetLocalVersion(id);
    if (local == 0 || local >= version) return true;
    return MergeFile(RemovalRecord(id, version), {});
}

// A group's package from before a file was removed still carries it, and so may arrive after the removal was
// looked for.
std::optional<PACKAGE_FILE_INDEX> UpdateManager::FindRemoval(const PACKAGE_FILE_INDEX& record) const {
    if (record.IsRemoved()) return std::nullopt;
    const FILE_INFORMATION* file = m_serverFiles.Find(record.id);
    if (!file || !file->removed) return std::nullopt;
    return RemovalRecord(record.id, file->version);
}

// ---- What it says ----

uint16_t UpdateManager::GetServerVersion(FileId id) const {
    if (const FILE_INFORMATION* file = m_serverFiles.Find(id)) return file->version;
    const ResourceGroup* group = FindResourceGroup(id);
    return group ? group->Version() : 0;
}

bool UpdateManager::HasServerFile(FileId id) const {
    const FILE_INFORMATION* file = m_serverFiles.Find(id);
    return file && !file->removed;
}

// The server's list changes only before the file system is ready.
UpdateManager::ListedFile UpdateManager::FindListedFile(FileId id) const {
    const FILE_INFORMATION* file = nullptr;
    std::optional<PackageManager::IndexedFile> packaged = m_packages.FindFile(id, m_serverFiles, file);
    return {file && !file->removed ? file->version : uint16_t{0}, std::move(packaged)};
}

bool UpdateManager::IsFileExistByHash(FileId id) const {
    return m_updateEnabled ? HasServerFile(Resolve(id)) : m_packages.HasFile(Resolve(id));
}

bool UpdateManager::IsFileReadyByHash(FileId id) const {
    const FileId target = Resolve(id);
    const uint16_t local = GetLocalVersion(target);
    return local != 0 && (!m_updateEnabled || local == GetServerVersion(target));
}

bool UpdateManager::IsRecordNeeded(const PACKAGE_FILE_INDEX& record) const {
    return !IsFileReadyByHash(record.id) && record.version == GetServerVersion(record.id);
}

ResourceGroup* UpdateManager::FindResourceGroup(FileId id) const {
    const Owned<ResourceGroup>* group = m_resourceGroups.Find(id);
    return group ? group->get() : nullptr;
}

bool UpdateManager::IsResourceGroupReadyByHash(FileId id) const {
    const ResourceGroup* group = FindResourceGroup(id);
    return group && group->IsReady();
}

bool UpdateManager::CheckResourceGroupsReady() {
    for (const auto& group : m_resourceGroups) group.value->RecheckReady();
    return true;
}

}  // namespace FileSystem
