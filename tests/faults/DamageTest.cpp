#include <filesystem>

#include "tests/filesystem/update/Fixture.h"

namespace Testing {
namespace {

using FileSystem::kVersionFileName;
using testing::SizeIs;

constexpr const char* kLoader = "loader.exe";

// The update package can be mended, but a base package keeps its damage and comes first at every start.
void ExpectOneDownloadToMend(const std::string& name, bool verifyEnabled, bool inBasePackage) {
    Scene scene;
    Client& client = scene.client;
    scene.product.Put("data", RandomContent(100, 1));
    scene.product.Put(kLoader, RandomContent(100, 2), {.checkOut = CheckOut{kLoader}});
    scene.Publish();
    client.parameter.verifyEnabled = verifyEnabled;

    std::vector<PackedFile> files;
    for (const char* file : {kVersionFileName, "data", kLoader}) {
        files.push_back(scene.product.Packed(file));
        if (file == name) files.back().stored.back() ^= 1;
    }
    if (inBasePackage) {
        scene.Install(files);
    } else {
        SaveFile(scene.packageFolder + "/data_1.pak", BuildPackage(files));
    }

    for (const bool updateEnabled : {true, true, true, false}) {
        client.parameter.updateEnabled = updateEnabled;
        ASSERT_TRUE(client.Start() && client.Fetch("data") && client.Fetch(kLoader));
        EXPECT_TRUE(Holds(client, scene.product, {kVersionFileName, "data", kLoader}));
        client.Release();
        EXPECT_TRUE(LoadFile(scene.packageFolder + '/' + kLoader) == scene.product.Content(kLoader));
        std::filesystem::remove(scene.packageFolder + '/' + kLoader);
    }
    EXPECT_THAT(scene.mirror.Downloads(), SizeIs(1));
    EXPECT_THAT(ListFolder(scene.packageFolder), SizeIs(1));
}

TEST(DamageTest, AFlippedBitCostsOneDownloadOnce) {
    const std::pair<const char*, bool> kCases[] = {{kVersionFileName, false}, {kLoader, false}, {"data", true}};
    for (const auto& [name, verifyEnabled] : kCases) {
        for (const bool inBasePackage : {false, true}) {
            SCOPED_TRACE(testing::Message() << name << (inBasePackage ? " in the base package" : ""));
            ExpectOneDownloadToMend(name, verifyEnabled, inBasePackage);
        }
    }
}

}  // namespace
}  // namespace Testing
