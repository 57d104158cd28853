/*
 * Checks file reads, entry reads and listings on both sides of 2 GiB, with 64-bit seeks switched
 * on or off through LargeFileSeeksScope. Most images are built by ImageWriter with sectors fixed
 * past the boundary and saved sparse; the entry offset test uses a ready-made one. A failed seek
 * is expected to show one message and close the image, so the loops open a fresh XisoImage for
 * each case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/ui/MessageBox.h"
#include "xiso/XisoImage.h"

using namespace xisotest;

namespace {

// Sector 1048576, whose first byte is at exactly 2 GiB.
constexpr uint32_t TwoGiBSector = 0x80000000u / Sector;

// A sparse image whose file data lie past 2 GiB, beside a file that does not.
class PastTwoGiB : public testing::Test {
protected:
    void SetUp() override
    {
        Node far = Node::File("far.bin", farData);
        far.sector = TwoGiBSector + 10;
        Node straddle = Node::File("straddle.bin", straddleData);
        straddle.sector = TwoGiBSector - 2;   // 4096 bytes below 2 GiB
        // far and straddle have fixed sectors, so near.bin still gets the first free one after the
        // root table, sector 34.
        Node root = Node::Dir("", {Node::File("near.bin", "near"), far, straddle});
        ImageWriter writer;
        writer.Build(root);
        ASSERT_TRUE(writer.Save(path));
    }

    // Reads a whole file; the sizes of the reads, up to the first 0.
    std::vector<uint32_t> ReadAll(XisoImage& image, const char* name, std::vector<uint8_t>* data = nullptr)
    {
        // The closing 0 is part of the result, so a file that opens but yields nothing gives {0},
        // while one that does not open gives an empty list.
        std::vector<uint32_t> reads;
        if (!image.OpenFile(name))
            return reads;
        std::vector<uint8_t> buffer(8192);
        do {
            reads.push_back(image.Read(buffer.data(), 8192));
            if (data)
                data->insert(data->end(), buffer.begin(), buffer.begin() + reads.back());
        } while (reads.back() != 0);
        image.CloseFile();
        return reads;
    }

    // temp must stay declared before path, whose initializer uses it.
    TempDir temp;
    std::string path = temp.Path("large.iso");
    std::vector<uint8_t> farData = PatternBytes(10000, 21);
    std::vector<uint8_t> straddleData = PatternBytes(10000, 22);
};

TEST_F(PastTwoGiB, ReadWithLargeFileSeeks)
{
    LargeFileSeeksScope seeks(true);
    MessageRecorder messages;
    XisoImage image;
    ASSERT_TRUE(image.Open(path));
    std::vector<uint8_t> far, straddle;
    EXPECT_EQ(ReadAll(image, "far.bin", &far), (std::vector<uint32_t>{8192, 1808, 0}));
    EXPECT_EQ(far, farData);
    EXPECT_EQ(ReadAll(image, "straddle.bin", &straddle), (std::vector<uint32_t>{8192, 1808, 0}));
    EXPECT_EQ(straddle, straddleData);
    EXPECT_TRUE(messages.Texts().empty());
}

// Without 64-bit seeks, data from 2 GiB on cannot be reached: "Couldn't seek",
// and the image is closed, so everything after fails quietly.
TEST_F(PastTwoGiB, CouldNotSeekWithoutLargeFileSeeks)
{
    LargeFileSeeksScope seeks(false);
    // far.bin begins 20480 bytes past 2 GiB, so its first read already fails. The second chunk of
    // straddle.bin begins 8192 - 4096 = 4096 bytes past it.
    struct Case {
        const char* file;
        std::vector<uint32_t> reads;
    } cases[] = {
        {"far.bin", {0}},
        {"straddle.bin", {8192, 0}},   // its first chunk starts below 2 GiB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        MessageRecorder messages;
        XisoImage image;
        ASSERT_TRUE(image.Open(path));
        EXPECT_EQ(ReadAll(image, c.file), c.reads);
        EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Couldn't seek"});
        EXPECT_FALSE(image.IsOpen());
        // near.bin itself lies below 2 GiB; it cannot be opened because the image is closed, and
        // that must add no message.
        messages.Clear();
        EXPECT_FALSE(image.OpenFile("near.bin"));
        EXPECT_TRUE(messages.Texts().empty());
    }
}

struct SeekCase {
    uint64_t offset;
    bool largeFileSeeks;
    bool reached;
};

// The seek rule on entry offsets; the image itself may be small, since a seek
// past its end succeeds and reads nothing.
TEST(LargeOffsets, EntryOffsetsAgainstTheSeekRule)
{
    // The limits are the largest signed offsets: 0x7FFFFFFF without 64-bit seeks and
    // 0x7FFFFFFFFFFFFFFF with them.
    const SeekCase cases[] = {
        {0x7FFFFFFEull, false, true},
        {0x7FFFFFFFull, false, true},
        {0x80000000ull, false, false},
        {0x80000000ull, true, true},
        {0x123456789000ull, true, true},
        {0x8000000000000000ull, true, false},   // no signed 64-bit offset
        {0xFFFFFFFFFFFFFFFEull, true, false},
    };
    for (const SeekCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.offset << " large " << c.largeFileSeeks);
        LargeFileSeeksScope seeks(c.largeFileSeeks);
        MessageRecorder messages;
        XisoImage image;
        ASSERT_TRUE(image.Open(FixturePath("flat.iso")));
        XisoEntry entry;
        EXPECT_EQ(image.ReadEntry(c.offset, entry), c.reached);
        EXPECT_EQ(image.IsOpen(), c.reached);
        EXPECT_EQ(messages.Texts().size(), c.reached ? 0u : 1u);
        if (c.reached)
            EXPECT_EQ(entry.NameLength, 0u);
        else
            EXPECT_EQ(messages.Texts().front(), "Couldn't seek");
    }
}

TEST(LargeOffsets, DirectoryTablePastTwoGiB)
{
    // A file node with the directory attribute: ImageWriter then writes no table for it, so the
    // image ends well below 2 GiB and the recorded table sector lies past its end.
    Node far = Node::File("far", std::vector<uint8_t>{});
    far.attributes = 0x10;
    far.sector = TwoGiBSector + 100;
    far.size = 2048;
    Node root = Node::Dir("", {far, Node::File("here.txt", "here")});
    ImageWriter writer;
    writer.Build(root);
    TempDir temp;
    ASSERT_TRUE(writer.Save(temp.Path("fardir.iso")));

    for (bool large : {true, false}) {
        SCOPED_TRACE(large);
        LargeFileSeeksScope seeks(large);
        MessageRecorder messages;
        XisoImage image;
        ASSERT_TRUE(image.Open(temp.Path("fardir.iso")));
        ASSERT_TRUE(image.ChangeDirectory("/far"));   // found in the root
        XisoEntryList files;
        // Empty in both rounds for different reasons: with 64-bit seeks the read past the end
        // finds no entries, without them the seek fails. The next two checks tell these apart.
        EXPECT_TRUE(image.ListFiles(XisoImage::CurrentEntry, files).empty());
        EXPECT_EQ(image.IsOpen(), large);
        EXPECT_EQ(messages.Texts(), large ? std::vector<std::string>{} : std::vector<std::string>{"Couldn't seek"});
    }
}

} // namespace
