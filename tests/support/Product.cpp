/*
 * Keeps the coming release in memory and, on Publish, writes what changed into the folder as
 * downloads. Put packs a file at once and decides its version, so publishing a file only has to
 * compare two version numbers. Groups remember the member versions of each release, from which
 * their patches are worked out. The listing is gathered after the groups are published, because it
 * copies the versions and sizes they set, and the version file made from it goes out last.
 */
#include "tests/support/Product.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace Testing {

using namespace FileSystem;

namespace {

// Whole records cannot be compared, as a new packing usually carries a higher version.
bool IsSameButForVersion(const PackedFile& a, const PackedFile& b) {
    return a.stored == b.stored && a.record.flags == b.record.flags && a.record.compression == b.record.compression;
}

}  // namespace

std::string DownloadName(std::string_view name, uint32_t from, uint32_t to) {
    // At most 16 + 1 + 10 + 1 + 10 + 4 = 42 characters, so the name is never cut off.
    char text[64];
    std::snprintf(text, sizeof text, "%016llx_%u_%u.pak", HashFileName(name), from, to);
    return text;
}

void Product::Put(const std::string& name, std::string content, PackOptions form) {
    File& file = m_files[name];
    // Taken before the next line changes the version; afterwards an unchanged file would look
    // raised too.
    const bool isRaised = form.version > file.packed.record.version;
    // With version 3 published, every Put until the next release packs version 4, unless the
    // caller asks for more.
    form.version = std::max<uint16_t>(form.version, file.publishedVersion + 1);
    PackedFile packed = Pack(name, content, form);
    // Keeps the old packing and its version, so the next release does not publish the file again.
    if (!isRaised && IsSameButForVersion(packed, file.packed)) return;
    file.content = std::move(content);
    file.packed = std::move(packed);
}

void Product::PutIdleList(const std::string& task, const Names& names) {
    std::string content;
    AppendValue(content, static_cast<uint32_t>(names.size()));
    for (const std::string& name : names) AppendValue(content, HashFileName(name));
    Put(task + ".idleupdate.pcfg", std::move(content));
}

void Product::Remove(const std::string& name) {
    // The entry stays, with a new version and the removed flag, so that the version file can still
    // report it.
    Put(name, "", {.removed = true});
}

void Product::Alias(const std::string& alias, const std::string& target) {
    m_targets[alias] = target;
}

void Product::Group(const std::string& name, Names members, FullPackage fullPackage) {
    m_groups[name].members = std::move(members);
    m_groups[name].fullPackage = fullPackage;
}

void Product::Publish() {
    for (auto& [name, file] : m_files) PublishFile(name, file);
    for (auto& [name, group] : m_groups) PublishGroup(name, group);
    m_listing = List();
    PublishVersionFile(BuildVersionFile(m_listing));
}

void Product::PublishVersionFile(std::string content) {
    // Going through Put means that identical content makes no new version, and so no new download.
    Put(kVersionFileName, std::move(content), {.method = Compression::kLzo});
    PublishFile(kVersionFileName, m_files.at(kVersionFileName));
}

Names Product::Files() const {
    Names names;
    for (const auto& [name, file] : m_files) {
        if (name != kVersionFileName && !file.packed.record.IsRemoved()) names.push_back(name);
    }
    return names;
}

const std::string& Product::Content(const std::string& name) const {
    const auto link = m_targets.find(name);
    return m_files.at(link == m_targets.end() ? name : link->second).content;
}

std::string Product::Download(const std::string& name) const {
    const auto group = m_groups.find(name);
    const bool isGroup = group != m_groups.end();
    // A group that keeps its first full package still answers with version 1 here, even when its
    // latest is 3.
    return DownloadName(name, 0, isGroup ? group->second.listing.fullVersion : Packed(name).record.version);
}

uint32_t Product::DownloadSize(const std::string& name) const {
    const auto group = m_groups.find(name);
    if (group != m_groups.end()) return group->second.listing.fullTotalSize;
    return DownloadHeaderSize(1) + Packed(name).record.storedSize;
}

void Product::PublishFile(const std::string& name, File& file) const {
    if (file.publishedVersion == file.packed.record.version) return;
    file.publishedVersion = file.packed.record.version;
    // A removed file counts as published but gets no download.
    if (!file.packed.record.IsRemoved()) SaveFile(DownloadPath(name), BuildDownload({file.packed}));
}

void Product::PublishGroup(const std::string& name, ResourceGroup& group) const {
    ResourceGroupListing& listing = group.listing;
    MemberVersions versions;
    listing.members.clear();
    for (const std::string& member : group.members) {
        versions[member] = Packed(member).record.version;
        listing.members.push_back(Record(member));
    }
    // Any change of a member's version, or of the set of members, makes a new release; otherwise
    // the version and packages stay.
    if (!group.releases.empty() && group.releases.back() == versions) return;
    // Must go in step with the version below: the release of version v is at index v - 1, where
    // WriteGroupPackage looks it up.
    group.releases.push_back(std::move(versions));

    listing.id = HashFileName(name);
    ++listing.version;
    // For kFirst this runs only at version 1, and the full fields then keep their values.
    if (listing.version == 1 || group.fullPackage == FullPackage::kLatest) {
        const PatchVariant full = WriteGroupPackage(name, group, 0);
        listing.fullVersion = listing.version;
        listing.fullHeaderSize = full.headerSize;
        listing.fullTotalSize = full.totalSize;
    }
    listing.variants.clear();
    // Version 4 gets patches from 1, 2 and 3, each leading straight to 4.
    for (uint16_t from = 1; from < listing.version; ++from) {
        listing.variants.push_back(WriteGroupPackage(name, group, from));
    }
}

// The group's own record comes first, so that even a patch that brings no file has one.
PatchVariant Product::WriteGroupPackage(const std::string& name, const ResourceGroup& group, uint16_t from) const {
    // A copy, because the lookup below adds a 0 for each member that the old release lacked. File
    // versions start at 1, so such a member is always included, and a full package takes all that
    // are not removed.
    MemberVersions old = from == 0 ? MemberVersions() : group.releases[from - 1];
    std::vector<PackedFile> files = {Pack(name, "", {.version = group.listing.version})};
    for (const std::string& member : group.members) {
        const PackedFile& file = Packed(member);
        if (!file.record.IsRemoved() && file.record.version != old[member]) files.push_back(file);
    }
    const std::string download = BuildDownload(files);
    SaveFile(m_folder + '/' + DownloadName(name, from, group.listing.version), download);
    return {from, DownloadHeaderSize(files.size()), static_cast<uint32_t>(download.size())};
}

VERSION_FILE_RECORD Product::Record(const std::string& name) const {
    const PACKAGE_FILE_INDEX& record = Packed(name).record;
    return {record.id, record.version,
            DownloadSize(name) | (record.IsRemoved() ? VERSION_FILE_RECORD::kRemovedFlag : 0)};
}

VersionFileListing Product::List() const {
    VersionFileListing listing;
    // Names that the plain file list must leave out, as they appear elsewhere. The version file
    // does not list itself.
    std::set<std::string> listed = {kVersionFileName};

    std::map<std::string, LinkGroup> links;
    for (const auto& [alias, target] : m_targets) {
        LinkGroup& link = links[target];
        link.target = Record(target);
        // An alias takes over the target's version and size; only the id is its own.
        link.aliases.emplace_back(link.target).id = HashFileName(alias);
        listed.insert(alias);
        listed.insert(target);
    }
    for (const auto& [target, link] : links) listing.links.push_back(link);

    for (const auto& [name, group] : m_groups) {
        listing.groups.push_back(group.listing);
        listed.insert(group.members.begin(), group.members.end());
    }
    for (const auto& [name, file] : m_files) {
        if (!listed.contains(name)) listing.files.push_back(Record(name));
    }
    return listing;
}

}  // namespace Testing
