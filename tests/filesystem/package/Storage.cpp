/*
 * Runs a package manager over a test's folder and turns its asynchronous work into plain calls:
 * Start and Open return once the manager or the reader has settled, or the wait has run out. The
 * parameters point into strings and links that the Storage owns, so these must keep their
 * addresses while the manager uses them. StorageTest adds a restart over given package bytes and a
 * look at the records in the saved file.
 */
#include "tests/filesystem/package/Storage.h"

namespace Testing {

using namespace FileSystem;

Storage::Storage(std::string folder) : m_folder(std::move(folder)) {
    parameter.packageFolder = m_folder.c_str();
    parameter.updatePackageName = "data";
    parameter.packageExtension = "pak";
    parameter.updateEnabled = true;
}

void Storage::AddBasePackage(std::string_view bytes) {
    // The number is the count of packages named so far, so the first one is base0.pak.
    const std::string path = m_folder + "/base" + std::to_string(m_basePackages.size()) + ".pak";
    SaveFile(path, bytes);
    NameBasePackage(path);
}

void Storage::NameBasePackage(std::string path) {
    // The place where the next link belongs: the head of the list, or the last package's next. It
    // must be found before emplace_back, after which back() is the new package itself.
    PACKAGE_PARAMETER*& tail = m_basePackages.empty() ? parameter.packages : m_basePackages.back().link.next;
    // The path is moved into its final place before its c_str() is taken. A std::list never moves
    // its elements, so the pointers and links stay valid as more are added.
    BasePackage& package = m_basePackages.emplace_back(BasePackage{std::move(path)});
    package.link.path = package.path.c_str();
    tail = &package.link;
}

bool Storage::Start() {
    return manager.Init(parameter) && WaitUntil([&] { return manager.GetState() == PackageManager::State::kReady; });
}

Handle<IReadFile> Storage::Open(const std::string& name, bool async) const {
    Handle<IReadFile> file = manager.OpenReadFile(HashFileName(name), async);
    // A null handle is returned without a wait. The wait's result is dropped, so callers check
    // IsLoaded themselves.
    if (file) WaitUntil([&] { return !file->IsLoading(); });
    return file;
}

std::optional<std::string> Storage::Read(const std::string& name, bool async) const {
    const Handle<IReadFile> file = Open(name, async);
    // Keeps a file that cannot be read apart from an empty one, which gives an empty string.
    if (!file || !file->IsLoaded()) return std::nullopt;
    return ReadToEnd(*file);
}

void Storage::UpdateState() {
    if (onState) onState(manager.GetState());
}

bool StorageTest::StartWith(std::string_view package) {
    // The manager is stopped before its package is overwritten.
    storage.manager.Exit();
    SaveFile(storage.PackagePath(1), package);
    return storage.Start();
}

PACKAGE_FILE_HEADER StorageTest::Header() const {
    return ValueAt<PACKAGE_FILE_HEADER>(PackageBytes(), 0);
}

PACKAGE_FILE_INDEX StorageTest::EntryAt(uint32_t slot, int number) const {
    return ValueAt<PACKAGE_FILE_INDEX>(PackageBytes(number), SlotOffset(kFirstBlockOffset, slot));
}

std::string ReadSome(IReadFile& file, uint32_t count) {
    std::string bytes(count, '\0');
    // Cut to what Read reports, so a short read leaves no zeros at the end.
    bytes.resize(file.Read(bytes.data(), count));
    return bytes;
}

std::vector<PackOptions> EveryStoredForm(const CheckOut& checkOut) {
    std::vector<PackOptions> forms;
    // 4 methods, scrambled or not, with and without a header: 16 forms.
    for (const auto method : {Compression::kStored, Compression::kLzo, Compression::kLzma, Compression::kSnappy}) {
        for (const bool scrambled : {false, true}) {
            forms.push_back({.method = method, .scrambled = scrambled});
            forms.push_back({.method = method, .scrambled = scrambled, .checkOut = checkOut});
        }
    }
    return forms;
}

std::string Describe(const PackOptions& form) {
    return "method" + std::to_string(static_cast<int>(form.method)) + (form.scrambled ? "-scrambled" : "") +
           (form.checkOut ? "-checkout" : "");
}

}  // namespace Testing
