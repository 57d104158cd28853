#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/ui/MessageBox.h"
#include "xiso/XisoImage.h"

using namespace xisotest;

namespace {

// The files of the current directory tell which directory it is.
std::vector<std::string> CurrentFiles(XisoImage& image)
{
    XisoEntryList files;
    return Names(image.ListFiles(XisoImage::CurrentEntry, files));
}

const std::vector<std::string> RootFiles{"r1.dat", "r2.dat", "with space.txt"};
const std::vector<std::string> AFiles{"a1.dat"};
const std::vector<std::string> BFiles{"b1.dat", "b2.dat"};

struct ChangeCase {
    const char* from;   // made current first
    std::string path;
    bool result;
    const std::vector<std::string>* current;
};

TEST(Navigation, ChangeDirectory)
{
    const ChangeCase cases[] = {
        {"/A", "", false, &AFiles},             // empty path: fails, nothing moves
        {"/A/B", "/", true, &RootFiles},
        {"/", "/A", true, &AFiles},
        {"/", "/A/B", true, &BFiles},
        {"/A/B", "/A", true, &AFiles},          // always from the root
        {"/", "/A/missing", false, &AFiles},    // stays at the last directory reached
        {"/A/B", "/missing", false, &RootFiles},
        {"/", "/a", false, &RootFiles},         // names compare byte for byte
        {"/", "/ A", false, &RootFiles},
        {"/", "/r1.dat", false, &RootFiles},    // a file is no directory
        {"/", "A", false, &RootFiles},          // not absolute
        {"/", "/A/B/", false, &BFiles},         // no "/" at the end
        {"/", "/A//B", false, &AFiles},
    };
    MessageRecorder messages;
    XisoImage image;
    ASSERT_TRUE(image.Open(FixturePath("nested.iso")));
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(image.ChangeDirectory(c.from));
        EXPECT_EQ(image.ChangeDirectory(c.path), c.result);
        EXPECT_EQ(CurrentFiles(image), *c.current);
    }
    EXPECT_TRUE(messages.Texts().empty());
}

TEST(Navigation, RootNeedsNoRead)
{
    XisoImage image;
    ASSERT_TRUE(image.Open(FixturePath("nested.iso")));
    ASSERT_TRUE(image.ChangeDirectory("/A"));
    image.Close();
    EXPECT_TRUE(image.ChangeDirectory("/"));
    EXPECT_EQ(image.CurrentTableSector(), image.RootTableSector());
    EXPECT_FALSE(image.ChangeDirectory("/A"));
}

TEST(Navigation, ComponentsKeepBlanksAndCase)
{
    Node root = Node::Dir("", {
        Node::Dir("Dir", {Node::File("plain", "1")}),
        Node::Dir(" Dir", {Node::File("blank", "2")}),
        Node::Dir("Dir ", {Node::File("trailing", "3")}),
    });
    ImageWriter writer;
    writer.Build(root);
    TempDir temp;
    ASSERT_TRUE(writer.Save(temp.Path("blanks.iso")));
    XisoImage image;
    ASSERT_TRUE(image.Open(temp.Path("blanks.iso")));
    struct {
        const char* path;
        const char* file;
    } cases[] = {{"/Dir", "plain"}, {"/ Dir", "blank"}, {"/Dir ", "trailing"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(image.ChangeDirectory(c.path)) << c.path;
        EXPECT_EQ(CurrentFiles(image), std::vector<std::string>{c.file});
    }
    EXPECT_FALSE(image.ChangeDirectory("/dir"));
    EXPECT_FALSE(image.ChangeDirectory("/DIR"));
}

TEST(Navigation, OpenFile)
{
    XisoImage image;
    ASSERT_TRUE(image.Open(FixturePath("nested.iso")));
    EXPECT_FALSE(image.OpenFile(""));
    EXPECT_FALSE(image.OpenFile("A"));            // a directory
    EXPECT_FALSE(image.OpenFile("R1.DAT"));       // case matters
    EXPECT_FALSE(image.OpenFile("a1.dat"));       // not in the current directory
    ASSERT_TRUE(image.OpenFile("with space.txt"));
    EXPECT_TRUE(image.IsFileOpen());
    EXPECT_FALSE(image.OpenFile("r1.dat"));       // one file at a time
    EXPECT_FALSE(image.OpenFile("with space.txt"));
    // Moving does not touch the open file.
    ASSERT_TRUE(image.ChangeDirectory("/A"));
    char buffer[64];
    EXPECT_EQ(image.Read(buffer, sizeof buffer), 31u);
    EXPECT_TRUE(image.CloseFile());
    EXPECT_FALSE(image.IsFileOpen());
    EXPECT_EQ(image.Read(buffer, sizeof buffer), 0u);   // nothing open, nothing read
    EXPECT_TRUE(image.OpenFile("a1.dat"));
}

struct ReadCase {
    const char* file;
    uint32_t chunk;
    std::vector<uint32_t> reads;   // what each Read delivers, up to the first 0
};

// Reads at and around the end of a file, in flat.iso.
TEST(Navigation, ReadsAtTheEndOfAFile)
{
    const ReadCase cases[] = {
        {"empty.bin", 8192, {0}},                  // shares its sector with over8192.bin
        {"one.txt", 8192, {1, 0}},
        {"exact8192.bin", 8192, {8192, 0}},
        {"over8192.bin", 8192, {8192, 1, 0}},
        {"over8192.bin", 3000, {3000, 3000, 2193, 0}},
        {"default.xbe", 384, {384, 0}},
        {"default.xbe", 0, {0}},
    };
    MessageRecorder messages;
    XisoImage image;
    ASSERT_TRUE(image.Open(FixturePath("flat.iso")));
    std::vector<unsigned char> buffer(8192);
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " by " + std::to_string(c.chunk));
        ASSERT_TRUE(image.OpenFile(c.file));
        std::vector<uint32_t> reads;
        do
            reads.push_back(image.Read(buffer.data(), c.chunk));
        while (reads.back() != 0 && reads.size() < 10);
        EXPECT_EQ(reads, c.reads);
        EXPECT_EQ(image.Read(buffer.data(), 8192), c.chunk ? 0u : 384u);
        image.CloseFile();
    }
    EXPECT_TRUE(messages.Texts().empty());
}

// 0 is the root's first entry and -1 the current directory's; 0 wins also
// when the current directory is elsewhere.
TEST(Navigation, ReadEntryFixedOffsets)
{
    XisoImage image;
    ASSERT_TRUE(image.Open(FixturePath("nested.iso")));
    XisoEntry root, current, byOffset;
    ASSERT_TRUE(image.ReadEntry(XisoImage::RootEntry, root));
    EXPECT_EQ(root.NameView(), "Empty");   // the tree's root, written first
    EXPECT_EQ(root.LeftOffset, 5u * 4);
    EXPECT_EQ(root.RightOffset, 9u * 4);
    EXPECT_TRUE(root.HasTable());
    ASSERT_TRUE(image.ReadEntry(XisoImage::CurrentEntry, current));
    EXPECT_EQ(current.NameView(), "Empty");

    ASSERT_TRUE(image.ChangeDirectory("/A/B"));
    ASSERT_TRUE(image.ReadEntry(XisoImage::CurrentEntry, current));
    EXPECT_EQ(current.NameView().substr(0, 1), "b");
    ASSERT_TRUE(image.ReadEntry(XisoImage::RootEntry, root));
    EXPECT_EQ(root.NameView(), "Empty");
    ASSERT_TRUE(image.ReadEntry(uint64_t{image.CurrentTableSector()} * 2048, byOffset));
    EXPECT_EQ(byOffset.NameView(), current.NameView());

    // The listings take the same offsets.
    XisoEntryList rootFiles, here;
    EXPECT_EQ(Names(image.ListFiles(XisoImage::RootEntry, rootFiles)), RootFiles);
    EXPECT_EQ(Names(image.ListFiles(uint64_t{image.CurrentTableSector()} * 2048, here)), BFiles);

    // Past the end of the image: an all-zero entry.
    XisoEntry past;
    past.NameLength = 7;
    ASSERT_TRUE(image.ReadEntry(10'000'000, past));
    EXPECT_EQ(past.NameLength, 0u);
    EXPECT_EQ(past.Attributes, 0u);
    EXPECT_EQ(past.LeftOffset, 0u);
}

} // namespace
