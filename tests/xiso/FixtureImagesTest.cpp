#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <sys/stat.h>

#include "TestSupport.h"
#include "platform/ui/MessageBox.h"
#include "xiso/XisoImage.h"

using namespace xisotest;

namespace {

class GoodFixture : public testing::TestWithParam<const char*> {};

// Every good image walked whole and every file read in 8192-byte chunks gives
// exactly its manifest, with no message.
TEST_P(GoodFixture, WalkMatchesManifest)
{
    MessageRecorder messages;
    std::string name = GetParam();
    XisoImage image;
    ASSERT_TRUE(image.Open(FixturePath(name + ".iso")));
    EXPECT_EQ(image.FileSystemOffset(), 0u);
    EXPECT_EQ(image.RootTableSector(), 264u);

    ImageWalk walk = WalkImage(image);
    std::vector<ManifestLine> manifest = ReadManifest(FixturePath(name + ".manifest.tsv"));
    ASSERT_FALSE(manifest.empty());
    EXPECT_EQ(walk.lines, manifest);
    EXPECT_TRUE(walk.failures.empty()) << walk.failures.front();
    EXPECT_TRUE(walk.loops.empty());
    EXPECT_TRUE(messages.Texts().empty());
    image.Close();
}

// A walk lists left subtree, entry, right subtree: the order the tool sorted
// the names in (case folded to upper), in every directory.
TEST_P(GoodFixture, ListingsComeInTreeOrder)
{
    XisoImage image;
    ASSERT_TRUE(image.Open(FixturePath(std::string(GetParam()) + ".iso")));
    ImageWalk walk = WalkImage(image);
    for (const auto* listings : {&walk.files, &walk.subdirs})
        for (const auto& [dir, names] : *listings)
            EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), TreeOrderLess)) << dir;
}

INSTANTIATE_TEST_SUITE_P(Images, GoodFixture, testing::Values("flat", "nested", "wide", "longname"));

TEST(FixtureImages, WideMediaTableSpansSectorsAndBothLinkSides)
{
    XisoImage image;
    ASSERT_TRUE(image.Open(FixturePath("wide.iso")));
    ASSERT_TRUE(image.ChangeDirectory("/media"));
    EXPECT_EQ(image.CurrentDirectory().FileSize, 10240u);
    XisoEntryList files, dirs;
    image.ListFiles(XisoImage::CurrentEntry, files);
    image.ListSubdirectories(XisoImage::CurrentEntry, dirs);
    EXPECT_EQ(files.size(), 300u);
    EXPECT_EQ(dirs.size(), 40u);
}

struct BadImage {
    std::string path;
    const char* message;
};

// Bad images give their message and leave the reader closed: every later
// operation fails quietly, except Read, which cannot reach anything.
TEST(FixtureImages, BadImagesGiveTheirMessageAndStayClosed)
{
    TempDir temp;
    ASSERT_EQ(::mkfifo(temp.Path("fifo.iso").c_str(), 0600), 0);
    const BadImage cases[] = {
        {FixturePath("short.iso"), "Not a valid xbox iso"},      // magic, then cut off
        {FixturePath("badmagic.iso"), "Not a valid xbox iso"},   // one byte of the magic changed
        {FixturePath("tiny.iso"), "Not a valid xbox iso"},       // shorter than the descriptor's offset
        {FixturePath("no-such.iso"), "Couldn't open file"},
        {FixturePath(""), "Not a valid xbox iso"},               // a folder
        {temp.Path("fifo.iso"), "Not a valid xbox iso"},         // must not wait for a writer
    };
    for (const BadImage& c : cases) {
        SCOPED_TRACE(c.path);
        MessageRecorder messages;
        XisoImage image;
        EXPECT_FALSE(image.Open(c.path));
        EXPECT_EQ(messages.Texts(), std::vector<std::string>{c.message});
        EXPECT_FALSE(image.IsOpen());

        messages.Clear();
        XisoEntryList list;
        XisoEntry entry;
        EXPECT_FALSE(image.ReadEntry(XisoImage::RootEntry, entry));
        EXPECT_TRUE(image.ListFiles(XisoImage::CurrentEntry, list).empty());
        EXPECT_TRUE(image.ListSubdirectories(XisoImage::RootEntry, list).empty());
        EXPECT_FALSE(image.ChangeDirectory("/A"));
        EXPECT_FALSE(image.OpenFile("default.xbe"));
        EXPECT_TRUE(messages.Texts().empty());
        char buffer[16];
        EXPECT_EQ(image.Read(buffer, sizeof buffer), 0u);
        EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Couldn't seek"});
    }
}

TEST(FixtureImages, OpenAgainClosesThePreviousImageAndStartsAtTheRoot)
{
    MessageRecorder messages;
    XisoImage image;
    ASSERT_TRUE(image.Open(FixturePath("nested.iso")));
    ASSERT_TRUE(image.ChangeDirectory("/A/B"));
    ASSERT_TRUE(image.OpenFile("b1.dat"));
    EXPECT_FALSE(image.Open(FixturePath("badmagic.iso")));
    EXPECT_FALSE(image.IsOpen());
    ASSERT_TRUE(image.Open(FixturePath("flat.iso")));
    EXPECT_FALSE(image.IsFileOpen());
    XisoEntryList files;
    EXPECT_EQ(image.ListFiles(XisoImage::CurrentEntry, files).size(), 5u);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Not a valid xbox iso"});
}

} // namespace
