/*
 * Sets up update tests around one scene: a product, the mirror that serves it, an update server
 * that announces it and a client that takes it. A release has to be published before it is
 * announced, and the client reads its parameters when it is created, so installing a base package
 * comes before that. Helpers poll until the workers have got far enough, and compare what the
 * client then serves with the product's own content.
 */
#include "tests/filesystem/update/Fixture.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace Testing {

using namespace FileSystem;

namespace {

// Reads a range such as "0-65535", which carries offset 65535 but not 65536. An empty range or a
// missing end leaves the defaults in place, so it reaches from the start or to the end of the
// download.
bool Carries(const std::string& range, size_t offset) {
    size_t first = 0;
    size_t last = SIZE_MAX;
    char dash = 0;
    std::istringstream(range) >> first >> dash >> last;
    return first <= offset && offset <= last;
}

}  // namespace

Scene::~Scene() {
    if (!testing::Test::HasFailure()) return;
    constexpr size_t kShownCharacters = 3000;
    const std::string text = client.log.Text();
    // The minimum keeps the pointer inside the text: a log of 500 characters is printed whole, a
    // longer one from 3000 characters before its end.
    std::printf("The log ends:\n%s", text.c_str() + text.size() - std::min(text.size(), kShownCharacters));
}

void Scene::Publish() {
    product.Publish();
    Announce();
}

void Scene::PublishEdited(const std::function<void(VersionFileListing&)>& edit) {
    product.Publish();
    VersionFileListing listing = product.Listing();
    edit(listing);
    // Replaces the version file of the release just published, so the files themselves stay
    // downloadable and only their listing is changed.
    product.PublishVersionFile(BuildVersionFile(listing));
    Announce();
}

void Scene::Install(const std::vector<PackedFile>& files) {
    SaveFile(basePath, BuildPackage(files));
    client.parameter.packages = &base;
}

void Scene::Damage(const std::string& name, size_t offset, int times) {
    // The download's name is taken now, so damage applies to the release that is current at this
    // call and has to be asked for again after the next one. The lambda is mutable because it
    // keeps its own count of the replies left to damage.
    mirror.Tamper([=, target = product.Download(name)](const Mirror::Request& request, auto& download) mutable {
        // The count comes last in the condition, so replies for other downloads or other ranges
        // don't use it up.
        if (request.download == target && Carries(request.range, offset) && times-- > 0) download->at(offset) ^= 1;
    });
}

bool Scene::WaitForRequest(const std::string& name) const {
    return WaitUntil([&] { return !Ranges(name).empty(); });
}

Names Scene::Collect(PopOperation pop, size_t count) const {
    Names names;
    // Each poll pops what has finished since the last one and adds it to the names. If the wait
    // runs out, the shorter list is returned and the caller's comparison reports it.
    WaitUntil([&] {
        char buffer[1024] = "";
        ((*client).*pop)(buffer, sizeof buffer);
        std::istringstream list(buffer);
        for (std::string name; std::getline(list, name, ';');) names.push_back(name);
        return names.size() >= count;
    });
    return names;
}

uint32_t Scene::LocalVersion(const std::string& name) const {
    uint32_t local = 0;
    uint32_t server = 0;
    EXPECT_TRUE(client->GetFileVersions(name.c_str(), &local, &server));
    return local;
}

UPDATE_PROGRESS Scene::TotalProgress() const {
    UPDATE_PROGRESS progress;
    EXPECT_TRUE(client->GetUpdateProgress(&progress));
    return progress;
}

testing::AssertionResult Holds(const Client& client, const Product& product, const Names& files) {
    for (const std::string& name : files) {
        const std::optional<std::string> content = client.Read(name);
        if (!content || !client->IsFileReady(name.c_str())) return testing::AssertionFailure() << name << " is missing";
        if (*content != product.Content(name)) return testing::AssertionFailure() << name << " differs";
    }
    return testing::AssertionSuccess();
}

Names PutFiles(Product& product, const std::string& prefix, uint32_t count, uint32_t size, const PackOptions& form) {
    Names names;
    for (uint32_t i = 0; i < count; ++i) {
        // The reference points into the vector and is good only until the next name is added.
        const std::string& name = names.emplace_back(prefix + std::to_string(i));
        // Seeding with the name's hash gives files of one size different contents, and lets
        // another process build the same product again.
        product.Put(name, CompressibleContent(size, static_cast<uint32_t>(HashFileName(name))), form);
    }
    return names;
}

}  // namespace Testing
