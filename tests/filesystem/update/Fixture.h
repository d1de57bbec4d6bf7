#pragma once

#include <gmock/gmock.h>

#include <functional>
#include <optional>
#include <string>

#include "tests/support/Client.h"
#include "tests/support/Mirror.h"
#include "tests/support/Product.h"
#include "tests/support/ProductServer.h"

namespace Testing {

inline constexpr uint32_t kBlockSize = 0x10000;  // the least, which a Client has
inline constexpr uint32_t kSingleHeaderSize = DownloadHeaderSize(1);

using PopOperation = bool (FileSystem::IFileSystem::*)(char*, uint32_t);

// A product on a mirror that misbehaves on demand, and a host that has not started yet, with an empty folder.
struct Scene {
    Scene() = default;
    ~Scene();

    // Publishes the product's next release and announces it.
    void Publish();
    // A release whose version file is edited first.
    void PublishEdited(const std::function<void(VersionFileListing&)>& edit);
    void Announce() { updateServer.SetAnswer(AnswerFor(product, {mirror.Url()})); }

    // Gives the host a read-only base package.
    void Install(const std::vector<PackedFile>& files);
    // The mirror flips this byte of a file's or group's download in the first `times` replies that carry it.
    void Damage(const std::string& name, size_t offset, int times = INT32_MAX);

    std::vector<std::string> Ranges(const std::string& name) const { return mirror.Ranges(product.Download(name)); }
    bool WaitForRequest(const std::string& name) const;
    // Pops one of the result lists until it has given `count` names.
    Names Collect(PopOperation pop, size_t count) const;
    uint32_t LocalVersion(const std::string& name) const;
    FileSystem::UPDATE_PROGRESS TotalProgress() const;

    Product product;
    Mirror mirror{product.Folder()};
    TestUpdateServer updateServer;
    TempFolder home;
    const std::string packageFolder = home / "packages";
    const std::string basePath = home / "base.pak";
    FileSystem::PACKAGE_PARAMETER base = {.path = basePath.c_str()};
    Client client{packageFolder, updateServer.Port()};
};

class UpdateTest : public testing::Test, public Scene {
    SkippedPauses m_skippedPauses;
};

// Each file is current and reads back as it was published.
testing::AssertionResult Holds(const Client& client, const Product& product, const Names& files);

// Puts `count` files of `size` bytes, named PREFIX0, PREFIX1 and so on.
Names PutFiles(Product& product, const std::string& prefix, uint32_t count, uint32_t size,
               const PackOptions& form = {});

}  // namespace Testing
