// Opening the packages, the index, and the phases of the loader thread.
#include "filesystem/package/PackageManager.h"

#include <algorithm>
#include <cstdio>

#include "filesystem/package/VersionFile.h"
#include "filesystem/platform/File.h"
#include "filesystem/support/FileName.h"
#include "filesystem/support/Path.h"

namespace FileSystem {
namespace {

constexpr uint32_t kLeastPackageSize = 10 << 20;

const char* OrEmpty(const char* text) {
    return text ? text : "";
}

}  // namespace

PackageManager::PackageManager(Owner owner, IStateObserver& observer)
    : m_owner(owner),
      m_observer(observer),
      m_mappingSystem(owner),
      m_folder(owner.allocator),
      m_baseName(owner.allocator),
      m_extension(owner.allocator),
      m_packages(owner.allocator),
      m_index(owner.allocator) {}

bool PackageManager::Init(const FILE_SYSTEM_PARAMETER& parameter) {
    Exit();
    m_exiting = false;
    if (!TakeSettings(parameter)) return false;
    {
        MutexLock lock(m_packagesLock);
        for (const PACKAGE_PARAMETER* package = parameter.packages; package; package = package->next) {
            LoadPackage(package->path);
        }
        LoadUpdatePackages();
    }
    SetState(State::kLoadingLists);
    return m_loader.Start<&PackageManager::LoaderThread>(*this);
}

void PackageManager::Exit() {
    m_exiting = true;
    m_loader.Wait();
    {
        MutexLock lock(m_lock);
        m_index.Clear();
        m_checkOuts = {};
        m_dueCheckOuts = 0;
        m_hasLostFiles = m_isReportDue = false;
    }
    MutexLock lock(m_packagesLock);
    m_packages.Clear();
    m_hostMappingSystem = nullptr;
}

bool PackageManager::TakeSettings(const FILE_SYSTEM_PARAMETER& parameter) {
    m_verify.Reset(parameter.verifyEnabled);
    m_phase3.Reset(parameter.phase3Enabled);
    m_checkOut.Reset(parameter.checkOutEnabled);
    m_updateEnabled = parameter.updateEnabled;
    m_firstPackageSize = std::max(parameter.firstPackageSize, kLeastPackageSize);
    m_updatePackageSize = std::max(parameter.updatePackageSize, kLeastPackageSize);
    m_hostMappingSystem = parameter.fileMappingSystem;
    m_converter = parameter.fileContentConverter;

    const std::string_view folder = OrEmpty(parameter.packageFolder);
    const bool needsSeparator = !LastLevel(folder).empty();
    return m_folder.Assign(folder) && (!needsSeparator || m_folder.AppendChar('/')) &&
           m_baseName.Assign(OrEmpty(parameter.updatePackageName)) &&
           m_extension.Assign(OrEmpty(parameter.packageExtension));
}

// ---- Opening packages ----

void PackageManager::LoadPackage(const char* path) {
    if (!path || WarnIfLoaded(path)) return;
    Owned<PackageFile> package = NewPackage({"FileSystem::PackageManager::LoadPackage", 242});
    if (package && OpenPackageFile(*package, path, m_firstPackageSize, false)) m_packages.PushBack(std::move(package));
}

// A package that cannot be opened is passed over, as a store passes over one of no use: what was stored after it is
// in a later one.
void PackageManager::LoadUpdatePackages() {
    if (!HasUpdatePackageName()) return;
    Path path(m_owner.allocator);
    for (int number = 1; number <= kMaxUpdatePackages; ++number) {
        if (!MakeUpdatePackagePath(number, path) || !Platform::PathExists(path.Text())) return;
        if (WarnIfLoaded(path.Text())) continue;
        Owned<PackageFile> package = NewPackage({"FileSystem::PackageManager::LoadUpdatePackages", 302});
        if (!package) return;
        OpenUpdatePackage(std::move(package), path.Text());
    }
}

bool PackageManager::OpenUpdatePackage(Owned<PackageFile> package, const char* path) {
    const auto open = [&](bool write) { return OpenPackageFile(*package, path, m_firstPackageSize, write); };
    // After a mere shortage it is not taken read-only, as the next store would then make another package.
    const bool isOpen = m_updateEnabled ? open(true) || open(FileMappingSystem::CanMap(path, true)) : open(false);
    if (!isOpen) {
        m_owner.log.Log(kLogError, "Open package file \"%s\" failed.", path);
        return false;
    }
    m_packages.PushBack(std::move(package));
    return true;
}

bool PackageManager::MakeUpdatePackagePath(int number, Path& path) const {
    char infix[32];
    std::snprintf(infix, sizeof infix, "_%d.", number);
    path.Clear();
    return path.AppendAll({m_folder.View(), m_baseName.View(), infix, m_extension.View()});
}

bool PackageManager::IsLoaded(const char* path) const {
    const FileId pathId = HashFileName(path);
    for (const PackageFile& package : m_packages) {
        if (package.PathId() == pathId) return true;
    }
    return false;
}

bool PackageManager::WarnIfLoaded(const char* path) const {
    if (!IsLoaded(path)) return false;
    m_owner.log.Log(kLogWarning, "Package file \"%s\" is already loaded or file hash corrupt.", path);
    return true;
}

PackageFile* PackageManager::FirstPackage() const {
    MutexLock lock(m_packagesLock);
    return m_packages.First();
}

PackageFile* PackageManager::NextPackage(const PackageFile& package) const {
    MutexLock lock(m_packagesLock);
    return m_packages.Next(package);
}

Owned<PackageFile> PackageManager::NewPackage(AllocationTag tag) {
    return New<PackageFile>(m_owner.allocator, tag, m_owner, static_cast<IPackageIndex&>(*this));
}

bool PackageManager::OpenPackageFile(PackageFile& package, const char* path, uint32_t size, bool write, bool* mayPass) {
    bool mayMappingPass = true;
    Handle<IFileMapping> mapping;
    if (m_hostMappingSystem) mapping.reset(m_hostMappingSystem->CreateFileMapping(path, size, write));
    if (!mapping) mapping.reset(m_mappingSystem.CreateFileMapping(path, size, write, mayMappingPass));
    if (mayPass) *mayPass = mapping || mayMappingPass;

    const char* writing = write ? "enabled" : "not enabled";
    if (!mapping) {
        m_owner.log.Log(kLogInformation, "Create file mapping failed when open package file \"%s\", write is %s.", path,
                        writing);
        return false;
    }
    if (!package.Attach(path, std::move(mapping), write)) {
        m_owner.log.Log(kLogInformation, "Set file mapping failed when open package file \"%s\", write is %s.", path,
                        writing);
        return false;
    }
    m_owner.log.Log(kLogInformation, "Open package file \"%s\" success, write is %s.", path, writing);
    return true;
}

// A host's mapping system is asked by the path, as at the open. The built-in one maps the very file that the package
// has open and locked, whatever may lie at its path by now.
Handle<IFileMapping> PackageManager::MapAgain(const PackageFile& package, bool& mayPass) {
    Handle<IFileMapping> mapping;
    if (m_hostMappingSystem) {
        mapping.reset(m_hostMappingSystem->CreateFileMapping(package.Path(), package.Size(), package.IsWritable()));
    }
    if (!mapping) {
        mapping.reset(m_mappingSystem.MapAgain(package.Path(), package.Descriptor(), package.IsWritable(), mayPass));
    }
    return mapping;
}

// ---- The index ----

bool PackageManager::SetFilePosition(PackageFile& package, uint32_t entryOffset, const PACKAGE_FILE_INDEX& entry) {
    const FILE_POSITION position = {.package = &package,
                                    .entryOffset = entryOffset,
                                    .dataOffset = entry.dataOffset,
                                    .storedSize = entry.storedSize,
                                    .originalSize = entry.originalSize,
                                    .crc = entry.contentCrc,
                                    .version = entry.version,
                                    .flags = static_cast<uint8_t>(entry.flags & kLowNibble),
                                    .compression = entry.Method()};
    bool replacesLost = false;
    FILE_POSITION indexed = position;
    {
        MutexLock lock(m_lock);
        const Index::Spot spot = m_index.Search(entry.id);
        if (FILE_POSITION* known = spot.Value()) {
            if (known->IsSameEntry(position)) known->flags &= ~FILE_POSITION::kUnreported;
            if (!known->GivesWayTo(entry.version)) return true;
            replacesLost = known->IsLost();
        }
        // What is met earlier waits for the check-out phase. What is met later waits until the package's lock is let
        // go, when all packages can be looked at for a newer version.
        if (m_state >= State::kCheckingOut && position.IsCheckOut()) indexed.flags |= FILE_POSITION::kCheckOutDue;
        // A list that is read again still holds the damaged entries, and may hold some that the verification has not
        // seen. Any other entry is taken at once, so that a start searches the index only once for each.
        if (!replacesLost && !(m_verify.enabled && m_state >= State::kVerifying)) return Put(spot, entry.id, indexed);
    }
    const Verdict verdict = VerifyFile(position);
    if (verdict == Verdict::kDamaged && !replacesLost) LoseFile(entry.id, position);
    if (verdict != Verdict::kGood) return verdict == Verdict::kDamaged;
    MutexLock lock(m_lock);
    // Another package may have brought a newer version while this one was verified.
    const Index::Spot spot = m_index.Search(entry.id);
    if (const FILE_POSITION* known = spot.Value(); known && !known->GivesWayTo(entry.version)) return true;
    return Put(spot, entry.id, indexed);
}

bool PackageManager::Put(const Index::Spot& spot, FileId id, const FILE_POSITION& position) {
    if (const FILE_POSITION* known = spot.Value()) {
        if (known->IsCheckOut()) {
            --m_checkOuts.count;
            m_checkOuts.bytes -= known->storedSize;
        }
        m_dueCheckOuts -= known->IsCheckOutDue();
    }
    if (!m_index.Set(spot, id, position)) return false;
    m_dueCheckOuts += position.IsCheckOutDue();
    if (position.IsCheckOut()) {
        ++m_checkOuts.count;
        m_checkOuts.bytes += position.storedSize;
    }
    return true;
}

bool PackageManager::HasVersionOf(const PACKAGE_FILE_INDEX& entry) const {
    const std::optional<FILE_POSITION> position = FindEntry(entry.id);
    return position && !position->GivesWayTo(entry.version);
}

bool PackageManager::IsIndexedAt(FileId id, const PackageFile& package, uint32_t entryOffset) const {
    const std::optional<FILE_POSITION> position = FindEntry(id);
    return position && position->package == &package && position->entryOffset == entryOffset;
}

void PackageManager::MarkUnreported(const PackageFile& package) {
    MutexLock lock(m_lock);
    for (Index::Node& node : m_index) {
        FILE_POSITION& position = node.value;
        if (position.package == &package && position.entryOffset != 0) position.flags |= FILE_POSITION::kUnreported;
    }
}

bool PackageManager::ForgetUnreported(const PackageFile& package) {
    bool found = false;
    MutexLock lock(m_lock);
    for (Index::Node& node : m_index) {
        FILE_POSITION& position = node.value;
        if (position.package != &package || !(position.flags & FILE_POSITION::kUnreported)) continue;
        position.entryOffset = position.version = 0;
        position.flags = (position.flags & ~FILE_POSITION::kUnreported) | FILE_POSITION::kLost;
        found = m_hasLostFiles = m_isReportDue = true;
    }
    return found;
}

std::optional<PackageManager::FILE_POSITION> PackageManager::FindEntry(FileId id) const {
    MutexLock lock(m_lock);
    const FILE_POSITION* position = m_index.Find(id);
    if (!position) return std::nullopt;
    return *position;
}

std::optional<PackageManager::IndexedFile> PackageManager::FindFile(FileId id) const {
    MutexLock lock(m_lock);
    return Indexed(m_index.Find(id));
}

std::optional<PackageManager::IndexedFile> PackageManager::Indexed(const FILE_POSITION* position) const {
    if (m_state != State::kReady || !position || position->IsLost()) return std::nullopt;
    return IndexedFile(*position, position->package->CounterSeen());
}

uint16_t PackageManager::GetHighestVersion(FileId id) const {
    const std::optional<FILE_POSITION> position = FindEntry(id);
    return position ? position->version : 0;
}

uint16_t PackageManager::GetFileVersion(FileId id) const {
    const std::optional<IndexedFile> file = FindFile(id);
    return file ? file->Version() : 0;
}

bool PackageManager::HasFile(FileId id) const {
    const std::optional<IndexedFile> file = FindFile(id);
    return file && !file->m_position.IsRemoved();
}

bool PackageManager::IsStillThere(FileId id, const IndexedFile& file) const {
    return !file.m_position.package->HasChangedSince(file.m_counterSeen) || CatchUpWith(id, file.m_position);
}

// ---- Damage ----

// Piece by piece, as address space is scarce in a 32-bit browser.
PackageManager::Verdict PackageManager::VerifyFile(const FILE_POSITION& position) {
    constexpr uint32_t kPieceSize = 4 << 20;
    if (position.storedSize == 0) return Verdict::kGood;
    if (!position.package->Contains(position.dataOffset, position.storedSize)) return Verdict::kDamaged;
    uint32_t crc = 0;
    for (uint64_t done = 0; done < position.storedSize; done += kPieceSize) {
        const View piece = position.package->MapRead(position.dataOffset + done,
                                                     std::min<uint64_t>(position.storedSize - done, kPieceSize));
        if (!piece) return Verdict::kNoView;
        crc = Crc32(crc, ViewBytes(piece));
    }
    return crc == position.crc ? Verdict::kGood : Verdict::kDamaged;
}

bool PackageManager::ConfirmFile(FileId id, const FILE_POSITION& position) const {
    const Verdict verdict = VerifyFile(position);
    if (verdict == Verdict::kDamaged) LoseFile(id, position, position.package->HasMovedOn());
    return verdict == Verdict::kGood;
}

void PackageManager::LoseFile(FileId id, const FILE_POSITION& position, bool mayBeReplaced) const {
    m_owner.log.Log(kLogWarning, "the content of file %016llx.pak is not correct.", id);
    MutexLock lock(m_lock);
    FILE_POSITION* known = m_index.Find(id);
    if (!known || !known->IsSameEntry(position)) return;
    known->flags |= FILE_POSITION::kLost;
    m_hasLostFiles = true;
    // Before then, the start reads every list again.
    m_isReportDue |= m_state == State::kReady && !mayBeReplaced;
}

void PackageManager::LookElsewhereIfLost(FileId id) {
    MutexLock lock(m_lock);
    const FILE_POSITION* known = m_index.Find(id);
    m_isReportDue |= m_state == State::kReady && known && known->IsLost();
}

// ---- The phases ----

PackageManager::State PackageManager::GetState() const {
    MutexLock lock(m_lock);
    return m_state;
}

void PackageManager::SetState(State state) {
    {
        MutexLock lock(m_lock);
        m_state = state;
    }
    m_observer.UpdateState();
}

void PackageManager::LoaderThread() {
    LoadFileLists();
    if (EnterPhase(m_verify, State::kVerifying)) {
        VerifyAllFiles();
    } else if (const std::optional<FILE_POSITION> position = FindEntry(kVersionFileId)) {
        VerifyAtStart(kVersionFileId, *position);  // damage to this one would fail every start
    }
    EnterPhase(m_phase3, State::kPhase3);  // it has no work
    if (EnterPhase(m_checkOut, State::kCheckingOut)) CheckOutAllFiles();
    ReloadFileLists();
    if (IsExiting()) return;
    Settle();
    SetState(State::kReady);
}

bool PackageManager::EnterPhase(const Phase& phase, State state) {
    if (IsExiting() || !phase.enabled) return false;
    SetState(state);
    return true;
}

void PackageManager::LoadFileLists() {
    for (PackageFile* package = FirstPackage(); package && !IsExiting(); package = NextPackage(*package)) {
        if (!package->Load()) m_owner.log.Log(kLogWarning, "Load file list of \"%s\" failed", package->Path());
    }
}

// A lost file may have hidden a sound copy, and another process may have written while the phases ran. Reading every
// list again is all that a copy to bring back needs.
void PackageManager::ReloadFileLists() {
    bool hasLostFiles = false;
    {
        MutexLock lock(m_lock);
        hasLostFiles = m_hasLostFiles;
        m_isReportDue &= !hasLostFiles;
    }
    for (PackageFile* package = FirstPackage(); package && !IsExiting(); package = NextPackage(*package)) {
        if (hasLostFiles || package->HasChanged()) package->Load();
    }
}

// Visits the entries in order of id, without the lock: only the loader thread changes the index before the state is
// kReady. The progress goes by their weights, of which `total` is the sum.
template <class Weigher, class Visitor>
void PackageManager::WalkIndex(Phase& phase, uint64_t total, Weigher weigh, Visitor visit) {
    Index::Node* next = nullptr;
    {
        MutexLock lock(m_lock);
        next = m_index.First();
    }
    for (uint64_t done = 0; next;) {
        if (IsExiting()) return;
        if (total != 0) phase.progress = std::min(static_cast<float>(done) / static_cast<float>(total), 1.0f);
        Index::Node* node = std::exchange(next, Index::Next(next));
        done += weigh(node->value);
        visit(node->key, node->value);
    }
    phase.progress = 1;
}

void PackageManager::VerifyAllFiles() {
    uint64_t total = 0;
    {
        MutexLock lock(m_lock);
        for (const Index::Node& node : m_index) total += node.value.storedSize;
    }
    const auto weigh = [](const FILE_POSITION& position) { return position.storedSize; };
    WalkIndex(m_verify, total, weigh, [&](FileId id, const FILE_POSITION& position) { VerifyAtStart(id, position); });
}

// A file that only could not be mapped is lost too, and gets a second look when the lists are read again.
void PackageManager::VerifyAtStart(FileId id, const FILE_POSITION& position) const {
    if (VerifyFile(position) != Verdict::kGood) LoseFile(id, position);
}

void PackageManager::CheckOutAllFiles() {
    CheckOutTotal total;
    {
        MutexLock lock(m_lock);
        total = m_checkOuts;
    }
    // A product may have none, and an index of many files takes a while to walk.
    if (total.count == 0) {
        m_checkOut.progress = 1;
        return;
    }
    const auto weigh = [](const FILE_POSITION& position) { return position.IsCheckOut() ? position.storedSize : 0; };
    WalkIndex(m_checkOut, total.bytes, weigh, [&](FileId id, const FILE_POSITION& position) {
        // Another process may have stored and checked out a newer version since the lists were loaded.
        if (position.IsCheckOut() && !CheckOutLatest(id)) LogFailedCheckOut(id, "its packages keep changing");
    });
}

}  // namespace FileSystem
