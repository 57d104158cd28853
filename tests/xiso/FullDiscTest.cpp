#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "TestSupport.h"
#include "platform/ui/MessageBox.h"
#include "xiso/XisoImage.h"

using namespace xisotest;

namespace {

// The 2048 bytes of a volume descriptor, to put anywhere.
std::vector<uint8_t> DescriptorSector(uint32_t rootSector, uint32_t rootSize)
{
    ImageWriter writer;
    writer.PutDescriptor(rootSector, rootSize);
    std::vector<uint8_t> image = writer.Bytes();
    return std::vector<uint8_t>(image.end() - Sector, image.end());
}

Node GameTree()
{
    return Node::Dir("", {
        Node::File("default.xbe", PatternBytes(9000, 1)),
        Node::Dir("media", {Node::File("intro.wmv", PatternBytes(20000, 2)), Node::Dir("Empty")}),
    });
}

// A full-disc image: the file system at 0x18300000, every sector number,
// data included, counted from there. Written sparse.
TEST(FullDisc, FileSystemAtThePartitionOffset)
{
    Node root = GameTree();
    ImageWriter writer(FullDiscOffset);
    writer.Build(root);
    TempDir temp;
    ASSERT_TRUE(writer.Save(temp.Path("redump.iso")));

    for (bool large : {true, false}) {
        SCOPED_TRACE(large);
        LargeFileSeeksScope seeks(large);
        MessageRecorder messages;
        XisoImage image;
        ASSERT_TRUE(image.Open(temp.Path("redump.iso")));
        EXPECT_EQ(image.FileSystemOffset(), XisoImage::FullDiscOffset);
        EXPECT_EQ(std::string(image.Magic()), "MICROSOFT*XBOX*MEDIA");
        ImageWalk walk = WalkImage(image);
        EXPECT_EQ(walk.lines, ExpectedLines(root));
        EXPECT_TRUE(walk.failures.empty());
        EXPECT_TRUE(messages.Texts().empty());
    }
}

// A plain descriptor at 65,536 comes first.
TEST(FullDisc, PlainDescriptorWins)
{
    Node plain = Node::Dir("", {Node::File("plain.txt", "plain")});
    ImageWriter writer;
    writer.Build(plain);
    writer.Put(FullDiscOffset + 32 * Sector, DescriptorSector(33, 2048));
    TempDir temp;
    ASSERT_TRUE(writer.Save(temp.Path("both.iso")));
    XisoImage image;
    ASSERT_TRUE(image.Open(temp.Path("both.iso")));
    EXPECT_EQ(image.FileSystemOffset(), 0u);
    XisoEntryList files;
    EXPECT_EQ(Names(image.ListFiles(XisoImage::CurrentEntry, files)), std::vector<std::string>{"plain.txt"});
}

// Only 65,536 and 0x18300000 + 65,536 are looked at; the magic anywhere else,
// or cut short at the partition offset, is no valid image.
TEST(FullDisc, NoDescriptorAtEitherPlace)
{
    struct Case {
        const char* name;
        uint64_t at;
        std::size_t bytes;
    } cases[] = {
        {"cut.iso", FullDiscOffset + 32 * Sector, 24},    // magic, then only part of the root sector
        {"xgd2.iso", 0x0FD90000ull + 32 * Sector, 2048},  // Xbox 360 layouts are not read
        {"xgd3.iso", 0x02080000ull + 32 * Sector, 2048},
        {"late.iso", FullDiscOffset + 33 * Sector, 2048},
    };
    TempDir temp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> descriptor = DescriptorSector(33, 2048);
        descriptor.resize(c.bytes);
        ImageWriter writer;
        writer.Put(c.at, descriptor);
        ASSERT_TRUE(writer.Save(temp.Path(c.name)));
        MessageRecorder messages;
        XisoImage image;
        EXPECT_FALSE(image.Open(temp.Path(c.name)));
        EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Not a valid xbox iso"});
        EXPECT_FALSE(image.IsOpen());
    }
}

} // namespace
