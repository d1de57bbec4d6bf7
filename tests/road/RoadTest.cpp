// From a publisher's folder to a running game: through an update server, nginx and the DLL that ships.
#include "examples/host/Page.h"
#include "tests/plugin/PluginFixture.h"
#include "tests/support/ProductServer.h"
#include "tests/support/game/SampleProduct.h"

namespace Testing {
namespace {

using FileSystem::kVersionFileName;
using testing::ElementsAre;

class Road : public testing::TestWithParam<FrontEnd> {
protected:
    ~Road() override {
        if (HasFailure()) std::cout << ReadPluginLog();
    }

    // Plays the product in a freshly loaded DLL, and gives the states that the page was told.
    Names Visit() {
        Page page(GetParam(), BrowserWindow());
        page.StartGame(m_product.Name(), m_server.Port());
        page.AwaitGame();
        page.AwaitMotion();
        EXPECT_EQ(page.Ask("greet", "hello"), "echo greet hello");
        page.StopGame();
        EXPECT_EQ(page.Events().back(), "StopGame ");

        Names states;
        for (const std::string& event : page.Events()) {
            // State 4 is only a matter of time.
            if (event.starts_with("StateChanged") && event.back() != '4') states.push_back({event.back()});
        }
        return states;
    }

    // Since the last call, nginx was asked for these files' latest downloads and for nothing else.
    void ExpectDownloads(const Names& files) {
        std::set<std::string> expected;
        for (const std::string& file : files) expected.insert(m_product.Download(file));
        const Names requests = m_server.TakeRequests(files.size());
        EXPECT_EQ(std::set(requests.begin(), requests.end()), expected);
    }

    bool LoaderOnDiskIsLatest() const {
        return LoadFile(LocalProductFolder(m_product.Name()) + "loader.exe") == m_product.Content("loader.exe");
    }

    SampleProduct m_product;
    ProductServer m_server{m_product};
};
RUN_UNDER_BOTH_FRONT_ENDS(Road);

TEST_P(Road, EachStartDownloadsWhatIsNewAndNothingElse) {
    {
        SCOPED_TRACE("the first start");
        EXPECT_THAT(Visit(), ElementsAre("1", "2", "3"));
        ExpectDownloads({kVersionFileName, SampleProduct::kIcon, "loader.exe"});
        EXPECT_TRUE(LoaderOnDiskIsLatest());
    }
    {
        SCOPED_TRACE("the second start");
        EXPECT_THAT(Visit(), ElementsAre("1", "3"));
        ExpectDownloads({});
    }
    {
        SCOPED_TRACE("after a new release");
        m_product.Put(
            "loader.exe", SignedLoader("renewed.exe"),
            {.method = FileSystem::Compression::kLzma, .scrambled = true, .checkOut = CheckOut{.path = "loader.exe"}});
        m_product.Publish();
        m_server.Announce();
        ASSERT_FALSE(LoaderOnDiskIsLatest());

        EXPECT_THAT(Visit(), ElementsAre("1", "2", "3"));
        ExpectDownloads({kVersionFileName, "loader.exe"});
        EXPECT_TRUE(LoaderOnDiskIsLatest());
    }
}

}  // namespace
}  // namespace Testing
