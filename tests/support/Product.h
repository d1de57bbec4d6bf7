// A product as its publisher keeps it. Each release is written into one folder, as the downloads that a mirror serves.
//
//     Product product;
//     product.Put("maps/town.bin", content, {.method = Compression::kLzma});
//     product.Group("maps", {"maps/town.bin"});
//     product.Publish();
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/PackageWriter.h"

namespace Testing {

using Names = std::vector<std::string>;

// What a mirror calls the download of a file or resource group. A `from` of 0 is the full one.
std::string DownloadName(std::string_view name, uint32_t from, uint32_t to);

class Product {
public:
    // Which release a resource group's full package delivers. Patches lead from every release to the latest.
    enum class FullPackage { kLatest, kFirst };

    // Publishes into a temporary folder of its own, or into the given one.
    Product() : m_temporary(std::in_place), m_folder(m_temporary->Path()) {}
    explicit Product(std::string folder) : m_folder(std::move(folder)) {}

    // ---- The next release. A file's version starts at 1 and rises with each release that changes it. ----

    // `form.version` is the least version that the file gets.
    void Put(const std::string& name, std::string content, PackOptions form = {});
    // The list of the idle update task `task`: files and resource groups.
    void PutIdleList(const std::string& task, const Names& names);
    void Remove(const std::string& name);
    void Alias(const std::string& alias, const std::string& target);
    void Group(const std::string& name, Names members, FullPackage fullPackage = FullPackage::kLatest);

    void Publish();
    // A release that has this version file, whatever it holds, and changes nothing else.
    void PublishVersionFile(std::string content);

    // ---- The latest release. The version file can be asked for by its name, like any other. ----

    const std::string& Folder() const { return m_folder; }
    const VersionFileListing& Listing() const { return m_listing; }
    // Without the removed ones, the aliases and the version file.
    Names Files() const;
    // Follows an alias.
    const std::string& Content(const std::string& name) const;
    const PackedFile& Packed(const std::string& name) const { return m_files.at(name).packed; }
    // Of a file's or a resource group's full download.
    std::string Download(const std::string& name) const;
    std::string DownloadPath(const std::string& name) const { return m_folder + '/' + Download(name); }
    uint32_t DownloadSize(const std::string& name) const;

private:
    struct File {
        std::string content;
        PackedFile packed;
        uint16_t publishedVersion = 0;
    };

    using MemberVersions = std::map<std::string, uint16_t>;

    struct ResourceGroup {
        Names members;
        FullPackage fullPackage = FullPackage::kLatest;
        std::vector<MemberVersions> releases;  // version 1 first
        ResourceGroupListing listing;
    };

    void PublishFile(const std::string& name, File& file) const;
    void PublishGroup(const std::string& name, ResourceGroup& group) const;
    PatchVariant WriteGroupPackage(const std::string& name, const ResourceGroup& group, uint16_t from) const;
    FileSystem::VERSION_FILE_RECORD Record(const std::string& name) const;
    VersionFileListing List() const;

    std::optional<TempFolder> m_temporary;
    std::string m_folder;
    std::map<std::string, File> m_files;
    std::map<std::string, std::string> m_targets;  // by alias
    std::map<std::string, ResourceGroup> m_groups;
    VersionFileListing m_listing;
};

}  // namespace Testing
