// Keeping up with the other processes that have the same folder open: their writes, their packages, and what either
// does to the files on disk.
#include "filesystem/package/PackageManager.h"
#include "filesystem/platform/File.h"

namespace FileSystem {
namespace {

// Each try ends when another process has written meanwhile, which it cannot keep doing for long.
constexpr int kCheckOutTries = 8;
constexpr int kReportRounds = 4;

// What a reload and a check of stored bytes cost, in bytes checked. A reload walks the whole index, at about the cost
// of checking a few hundred bytes for each entry.
constexpr uint64_t kCostOfACheck = 4096;  // beside the bytes
constexpr uint64_t kReloadCostPerEntry = 256;

}  // namespace

// Once the index has caught up, a position that the package still holds is as sound as before, and costs nothing
// again until the next write. One that it does not hold is stale, whatever its room holds now.
//
// Until then, each open checks the stored bytes, and the package is loaded again once that has cost as much as a
// reload would. So a process that keeps writing new files cannot make the opens here cost more than about twice what
// they must; one whose new version takes a room that is opened here costs that open one load of the package.
bool PackageManager::CatchUpWith(FileId id, const FILE_POSITION& position) const {
    // An open is const to its caller; catching up changes only what this process knows of the folder.
    auto& self = const_cast<PackageManager&>(*this);
    PackageFile& package = *position.package;
    if (package.HasMovedOn() && package.NoteChecked(kCostOfACheck + position.storedSize) >= ReloadCost()) {
        package.CatchUp();
        self.Settle();
        if (!package.HasChanged()) {
            const std::optional<IndexedFile> now = FindFile(id);
            return now && now->m_position.IsSameEntry(position);
        }
    }
    if (ConfirmFile(id, position)) return true;
    // Most likely another process has put a new version into the room, which a load of this package finds. Loading
    // every package for it, at every such open, would cost far more than the open.
    package.CatchUp();
    self.LookElsewhereIfLost(id);
    self.Settle();
    return false;
}

uint64_t PackageManager::ReloadCost() const {
    MutexLock lock(m_lock);
    return kCostOfACheck + uint64_t{m_index.Count()} * kReloadCostPerEntry;
}

void PackageManager::CatchUpWithFolder() {
    if (GetState() != State::kReady) return;
    CatchUpAll();
    Settle();
}

void PackageManager::CatchUpAll() {
    OpenNewUpdatePackages();
    for (PackageFile* package = FirstPackage(); package; package = NextPackage(*package)) {
        if (package->HasMovedOn()) package->CatchUp();
    }
    for (int round = 0; round < kReportRounds; ++round) {
        {
            MutexLock lock(m_lock);
            if (!std::exchange(m_isReportDue, false)) return;
        }
        ReportAgain();
    }
}

void PackageManager::OpenNewUpdatePackages() {
    PackageFile* last = nullptr;
    {
        MutexLock lock(m_packagesLock);
        last = m_packages.Last();
        Path path(m_owner.allocator);
        // One that a shortage keeps closed is tried again at the next catch-up, and holds up none after it.
        for (int number = 1; FindNewUpdatePackage(number, path); ++number) {
            Owned<PackageFile> package = NewPackage({"FileSystem::PackageManager::LoadUpdatePackages", 302});
            if (!package) break;
            OpenUpdatePackage(std::move(package), path.Text());
        }
    }
    for (PackageFile* package = last ? NextPackage(*last) : FirstPackage(); package; package = NextPackage(*package)) {
        package->Load();
    }
}

bool PackageManager::HasNewUpdatePackage() const {
    MutexLock lock(m_packagesLock);
    Path path(m_owner.allocator);
    int number = 1;
    return FindNewUpdatePackage(number, path);
}

// A file that cannot be mapped, as one that a crash has cut short, is passed over without a word, but only until it can
// be: another process may be making it.
bool PackageManager::FindNewUpdatePackage(int& number, Path& path) const {
    if (!HasUpdatePackageName()) return false;
    for (; number <= kMaxUpdatePackages && MakeUpdatePackagePath(number, path); ++number) {
        if (IsLoaded(path.Text())) continue;
        if (!Platform::PathExists(path.Text())) return false;
        if (FileMappingSystem::CanMap(path.Text(), false)) return true;
    }
    return false;
}

bool PackageManager::HaveOthersMovedOn(const PackageFile& held) const {
    for (const PackageFile* package = FirstPackage(); package; package = NextPackage(*package)) {
        if (package != &held && package->HasMovedOn()) return true;
    }
    return HasNewUpdatePackage();
}

// A full load of a package that has not changed gives up nothing, and offers each of its entries again.
void PackageManager::ReportAgain() {
    for (PackageFile* package = FirstPackage(); package; package = NextPackage(*package)) package->Load();
}

// A check-out may itself load packages again, and so give up positions or meet newer check-out entries.
void PackageManager::Settle() {
    for (int round = 0; round < kReportRounds; ++round) {
        bool isReportDue = false;
        {
            MutexLock lock(m_lock);
            isReportDue = m_isReportDue;
        }
        if (isReportDue) CatchUpAll();
        bool hasCheckedOut = false;
        while (const std::optional<FileId> id = TakeDueCheckOut()) {
            hasCheckedOut = true;
            if (!CheckOutLatest(*id)) LogFailedCheckOut(*id, "its packages keep changing");
        }
        if (!hasCheckedOut) return;
    }
}

std::optional<FileId> PackageManager::TakeDueCheckOut() {
    MutexLock lock(m_lock);
    if (m_dueCheckOuts == 0) return std::nullopt;
    for (Index::Node& node : m_index) {
        if (node.value.IsCheckOutDue()) {
            node.value.flags &= ~FILE_POSITION::kCheckOutDue;
            --m_dueCheckOuts;
            return node.key;
        }
    }
    m_dueCheckOuts = 0;
    return std::nullopt;
}

// Another process writes a check-out entry to disk under the lock of the package that it stores it in, which need not
// be this one's. So the version to write is the highest while nobody has written to any other package since.
//
// The look is taken again once the file is written: another process may have stored and written a newer version
// meanwhile, which this write has then covered, and which is written again.
bool PackageManager::CheckOutLatest(FileId id) {
    MutexLock one(m_checkOutLock);
    for (int tries = 0; tries < kCheckOutTries; ++tries) {
        CatchUpAll();
        const std::optional<FILE_POSITION> found = FindEntry(id);
        if (!found) return true;
        PackageFile& package = *found->package;
        const auto isLatest = [&](const FILE_POSITION& position) {
            const std::optional<FILE_POSITION> now = FindEntry(id);
            return now && now->package == &package && now->IsSameEntry(position) && !HaveOthersMovedOn(package);
        };
        bool isSettled = false;
        const bool isLocked = package.WhileUpToDate([&] {
            const std::optional<FILE_POSITION> position = FindEntry(id);
            if (!position || !isLatest(*position)) return;
            CheckOutPackagedFile(id, *position);
            isSettled = isLatest(*position);
        });
        if (!isLocked) {
            LogFailedCheckOut(id, "its package cannot be locked");
            return true;
        }
        if (isSettled) return true;
    }
    return false;
}

}  // namespace FileSystem
