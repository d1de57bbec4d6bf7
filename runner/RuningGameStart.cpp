// A game's start, and the life of its file system.
#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "Settings.h"
#include "runner/Registry.h"
#include "runner/RuningGame.h"
#include "runner/Text.h"

namespace {

constexpr uint32_t kMiB = 1024 * 1024;

std::vector<ServerAddress> WithDefaultServers(std::vector<ServerAddress> servers) {
    constexpr const char* kHosts[] = {KOV_UPDATE_SERVERS};
    constexpr uint32_t kPorts[] = {9009, 9009, 9009, 9009, 9009, 9009, 80};
    static_assert(std::size(kHosts) == std::size(kPorts));

    for (size_t i = 0; i < std::size(kHosts); ++i) servers.push_back({kHosts[i], kPorts[i]});
    return servers;
}

// The result points into `servers` and into itself.
std::vector<FileSystem::SERVER_ADDRESS> Linked(const std::vector<ServerAddress>& servers) {
    std::vector<FileSystem::SERVER_ADDRESS> list(servers.size());
    for (size_t i = 0; i < list.size(); ++i) {
        list[i] = {servers[i].host.c_str(), servers[i].port, i + 1 < list.size() ? &list[i + 1] : nullptr};
    }
    return list;
}

bool IsPictureName(const std::string& name) {
    constexpr std::string_view kExtension = ".webp";
    const auto lower = [](char letter) {
        return letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter + 32) : letter;
    };
    return name.size() >= kExtension.size() &&
           std::equal(kExtension.begin(), kExtension.end(), name.end() - kExtension.size(),
                      [&](char wanted, char given) { return wanted == lower(given); });
}

}  // namespace

RuningGame::RuningGame(std::shared_ptr<Session> owner)
    : m_owner(std::move(owner)), m_log(m_owner->Log()), m_id(NewGuidString()), m_screen(m_owner->Instance()) {}

bool RuningGame::Start(const char* product, const char* icon, const char* loader, const char* loginParam) {
    m_loginParam = loginParam ? loginParam : "";
    if (!SetNames(product, icon, loader) || !m_owner->AcceptLoginParam(m_loginParam.c_str())) return false;
    m_owner->Folders().CreateDirectories(AnsiToWide(m_folder.path));

    LoginParam login;
    if (!login.DecodeLoginParam(m_loginParam)) {
        m_log.Log(kLogError, "decode login parameter of product %s failed.", m_product.c_str());
    }
    m_pageServers = login.GetUpdateServers();

    if (m_stopped) return false;
    if (!m_parentWindow.Create(weak_from_this(), m_owner->Instance(), m_owner->HostWindow())) {
        m_log.Log(kLogError, "create parent window of product %s failed.", m_product.c_str());
        return false;
    }
    if (m_stopped || !CreateFileSystem()) return false;
    SetState(State::kStartingFileSystem);
    return true;
}

bool RuningGame::SetNames(const char* product, const char* icon, const char* loader) {
    if (!IsSafeName(product) || !loader || !*loader) return false;
    const std::optional<ProductFolder> folder = m_owner->Folders().GetProductFolder(product);
    // Protected mode would ask the user before it let a process start.
    const char* const extension = folder && folder->low ? kLoaderLibrary : kLoaderExecutable;
    if (!folder || !IsSafeFileName(loader, extension)) return false;

    m_folder = *folder;
    m_product = product;
    m_icon = icon ? icon : "";
    m_loader = std::string(loader) + extension;
    return true;
}

// Empty when there is none. The installer may have been given a folder that the code page cannot spell.
std::string RuningGame::InstalledPackage() const {
    const std::optional<std::wstring> folder =
        RegGetStringValueW(HKEY_CURRENT_USER, L"software\\tarngame\\path", AnsiToWide(m_product).c_str());
    if (!folder || folder->empty()) return "";
    const std::string spelled = InCodePage(folder->c_str());
    if (spelled.empty()) {
        m_log.Log(kLogWarning,
                  "the installed package of product %s is passed over: code page %u cannot spell its folder, which has "
                  "no short name either.",
                  m_product.c_str(), GetACP());
        return "";
    }
    return WithSeparator(spelled) + "data.pak";
}

bool RuningGame::CreateFileSystem() {
    const std::string installed = InstalledPackage();
    FileSystem::PACKAGE_PARAMETER package = {.path = installed.c_str()};
    FileSystem::GROUP_PARAMETER group = {.name = kUpdateGroup, .taskOrder = true};
    const std::vector<ServerAddress> servers = WithDefaultServers(m_pageServers);
    std::vector<FileSystem::SERVER_ADDRESS> serverList = Linked(servers);

    const FileSystem::FILE_SYSTEM_PARAMETER parameter = {
        .packages = installed.empty() ? nullptr : &package,
        .productName = m_product.c_str(),
        .packageFolder = m_folder.path.c_str(),
        .updatePackageName = "data",
        .packageExtension = "pak",
        .updateServers = serverList.data(),
        .updateGroups = &group,
        .logSystem = &m_logSystem,
        .memoryAllocator = &m_allocator,
        .downloadBlockSize = 1 * kMiB,
        .downloaderCount = 5,
        .firstPackageSize = 200 * kMiB,
        .updatePackageSize = 200 * kMiB,
        .downloadRetries = 100,
        .updateEnabled = true,
        .keepFinishedFiles = true,
        .keepFailedFiles = true,
        .keepFinishedGroups = true,
        .keepFailedGroups = true,
        .checkOutEnabled = true,
    };
    // Windows takes libraries and manifests from a loader executable's folder before the loader can check anything. So
    // what the server sends reaches the disk only as the files that are asked for, and a name that the page gives for
    // the icon cannot be one of those.
    const char* const checkOutNames[] = {m_loader.c_str(), "version.pcfg",
                                         IsPictureName(m_icon) ? m_icon.c_str() : nullptr, nullptr};
    m_fileSystem = FileSystem::CreateFileSystem(&parameter, checkOutNames);
    if (!m_fileSystem) {
        m_log.Log(kLogInformation, "Create file system of product %s failed.", m_product.c_str());
        return false;
    }
    m_log.Log(kLogInformation, "Create file system of product %s success.", m_product.c_str());
    return true;
}

void RuningGame::ExitFileSystem() {
    if (!m_fileSystem) return;
    m_log.Log(kLogInformation, "Exit file system of product %s.", m_product.c_str());
    std::exchange(m_fileSystem, nullptr)->Release();
}

void RuningGame::LogSystem::Write(int level, const char* text) {
    const bool known = level == kLogWarning || level == kLogError;
    m_game.m_log.Log(known ? level : kLogInformation, "%s", HideServers(text, m_game.m_pageServers).c_str());
}
