#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "platform/ui/MessageBox.h"
#include "xiso/XisoImage.h"
#include "xiso/XisoUsedExtent.h"

using namespace xisotest;

namespace {

XisoUsedExtent Measured(const ImageWriter& writer, const TempDir& temp)
{
    const std::string path = temp.Path("game.iso");
    EXPECT_TRUE(writer.Save(path));
    XisoImage image;
    EXPECT_TRUE(image.Open(path));
    return MeasureUsedExtent(image);
}

} // namespace

// The used extent ends with the last sector of whatever lies last: a file's
// data, a table, or the volume descriptor; the padding after it is not used.
TEST(UsedExtent, EndsAfterTheLastSectorUsed)
{
    struct Row {
        const char* what;
        uint64_t offset;  // where the file system starts
        Node root;
        uint64_t length;  // the image file's bytes (padding)
        uint64_t used;    // bytes from the file system's start
    };
    const Row rows[] = {
        {"a file's data last, cut inside its sector", 0,
         Node::Dir("", {[] {
                            Node n = Node::File("default.xbe", PatternBytes(3000, 1));
                            n.sector = 500;
                            return n;
                        }()}),
         4u << 20, 500 * 2048 + 4096},
        {"a folder's table last", 0,
         Node::Dir("", {Node::File("a.bin", PatternBytes(100, 2)), [] {
                            Node n = Node::Dir("far", {Node::File("b.bin", PatternBytes(10, 3))});
                            n.sector = 900;
                            return n;
                        }()}),
         4u << 20, 901 * 2048},
        {"a file of exactly two sectors", 0,
         Node::Dir("", {[] {
                            Node n = Node::File("x.bin", PatternBytes(4096, 4));
                            n.sector = 40;
                            return n;
                        }()}),
         1u << 20, 42 * 2048},
        {"an empty root: its filler table after the descriptor", 0, Node::Dir("", {}), 1u << 20, 34 * 2048},
        {"a full-disc image counts from its partition", FullDiscOffset,
         Node::Dir("", {[] {
                            Node n = Node::File("default.xbe", PatternBytes(5000, 5));
                            n.sector = 2000;
                            return n;
                        }()}),
         FullDiscOffset + (8u << 20), 2000 * 2048 + 3 * 2048},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ImageWriter writer(row.offset);
        writer.nextSector = 33;
        writer.Build(row.root);
        writer.SetLength(row.length);
        TempDir temp;
        const XisoUsedExtent extent = Measured(writer, temp);
        EXPECT_TRUE(extent.Sound);
        EXPECT_FALSE(extent.RunsPastEnd);
        EXPECT_EQ(extent.UsedBytes, row.used);
        EXPECT_EQ(extent.FileSystemBytes, row.length - row.offset);
    }
}

// What a trim could cut wrongly is said: a walk that stepped around a loop,
// and data that reach past the file's end (clamped to it).
TEST(UsedExtent, FaultsThatForbidATrim)
{
    {
        SCOPED_TRACE("a folder that loops back to the root");
        ImageWriter writer;
        const std::vector<Placed> placed = writer.Build(Node::Dir("", {Node::Dir("loop", {})}));
        // loop's entry points at the root's table.
        const Placed& root = placed.front();
        writer.Put(uint64_t{root.sector} * Sector,
                   ImageWriter::Entry(0, 0, root.sector, Sector, 0x10, "loop"));
        writer.SetLength(1u << 20);
        TempDir temp;
        MessageRecorder messages;
        const XisoUsedExtent extent = Measured(writer, temp);
        EXPECT_FALSE(extent.Sound);
    }
    {
        SCOPED_TRACE("a file past the end");
        ImageWriter writer;
        Node file = Node::File("big.bin", PatternBytes(100, 6));
        file.sector = 300;
        file.size = 100000;
        writer.Build(Node::Dir("", {file}));
        TempDir temp;
        MessageRecorder messages;
        const XisoUsedExtent extent = Measured(writer, temp);
        EXPECT_TRUE(extent.RunsPastEnd);
        EXPECT_EQ(extent.UsedBytes, extent.FileSystemBytes);
    }
}
