/*
 * Writes trees with extreme or odd entry names and checks that XisoImage lists, opens and enters
 * them byte for byte. SaveTree turns a tree into an image file; the tests then compare the
 * listings, which are expected in TreeOrderLess order, with the names they put in.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "TestSupport.h"
#include "platform/ui/MessageBox.h"
#include "xiso/XisoImage.h"

using namespace xisotest;

namespace {

std::string SaveTree(TempDir& temp, const Node& root, const std::string& name)
{
    ImageWriter writer;
    writer.Build(root);
    std::string path = temp.Path(name);
    // EXPECT, since ASSERT needs a function that returns void; stopping the test is left to the
    // caller's ASSERT on Open.
    EXPECT_TRUE(writer.Save(path));
    return path;
}

TEST(Names, LongestNameIsReadWholeAndTerminated)
{
    // All three names have 255 bytes, the most that the one-byte length can hold; inner is 251 +
    // 4.
    const std::string file(255, 'F'), dir(255, 'D'), inner = std::string(251, 'M') + ".dat";
    std::vector<uint8_t> data = PatternBytes(5000, 3);
    Node root = Node::Dir("", {Node::File(file, "x"), Node::Dir(dir, {Node::File(inner, data)})});
    TempDir temp;
    std::string path = SaveTree(temp, root, "long.iso");

    MessageRecorder messages;
    XisoImage image;
    ASSERT_TRUE(image.Open(path));
    XisoEntryList files;
    image.ListFiles(XisoImage::CurrentEntry, files);
    ASSERT_EQ(files.size(), 1u);
    const XisoEntry& entry = files.front();
    EXPECT_EQ(entry.NameLength, 255u);
    // Building the string stops at the first zero, so equality also shows that the name ends after
    // 255 bytes.
    EXPECT_EQ(std::string(entry.Name), file);
    EXPECT_TRUE(std::all_of(entry.Name + 255, entry.Name + XisoEntry::NameCapacity, [](char c) { return c == 0; }));

    ImageWalk walk = WalkImage(image);
    EXPECT_EQ(walk.lines, ExpectedLines(root));
    EXPECT_TRUE(messages.Texts().empty());
}

// Names that have no place in an image are listed as they stand, with their
// length; refusing them is the caller's business.
TEST(Names, UnusualNamesAreReportedAsTheyStand)
{
    const std::vector<std::string> names = {
        "a/b", "a\\b", std::string("a\0b", 3), ".", "..", "\xE9t\xE9.txt", " lead", "trail ", "/",
    };
    Node root = Node::Dir("");
    Node sub = Node::Dir("sub");
    for (const std::string& name : names) {
        // The content repeats the name, so the read below shows which entry was opened.
        root.children.push_back(Node::File(name, name + "!"));
        sub.children.push_back(Node::Dir(name));
    }
    root.children.push_back(sub);
    TempDir temp;
    std::string path = SaveTree(temp, root, "odd.iso");

    std::vector<std::string> sorted = names;
    std::stable_sort(sorted.begin(), sorted.end(), TreeOrderLess);
    XisoImage image;
    ASSERT_TRUE(image.Open(path));
    XisoEntryList files, dirs;
    EXPECT_EQ(Names(image.ListFiles(XisoImage::CurrentEntry, files)), sorted);
    for (const std::string& name : names) {
        ASSERT_TRUE(image.OpenFile(name)) << name;
        char buffer[300];
        uint32_t n = image.Read(buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer, n), name + "!");
        image.CloseFile();
    }
    ASSERT_TRUE(image.ChangeDirectory("/sub"));
    EXPECT_EQ(Names(image.ListSubdirectories(XisoImage::CurrentEntry, dirs)), sorted);
    // "." is looked up as an ordinary name and found because sub holds a directory called that;
    // the blank in " lead" is not trimmed either.
    EXPECT_TRUE(image.ChangeDirectory("/sub/."));
    EXPECT_TRUE(image.ChangeDirectory("/sub/ lead"));
    EXPECT_FALSE(image.ChangeDirectory("/sub/lead"));
}

// An empty name: never a file, still a directory.
TEST(Names, EmptyNames)
{
    // The root's own name is not written to the image; the empty names tested are those of two of
    // its children.
    Node root = Node::Dir("", {Node::File("", "nameless"), Node::Dir(""), Node::File("x", "x")});
    TempDir temp;
    std::string path = SaveTree(temp, root, "empty-names.iso");
    XisoImage image;
    ASSERT_TRUE(image.Open(path));
    XisoEntryList files, dirs;
    EXPECT_EQ(Names(image.ListFiles(XisoImage::CurrentEntry, files)), std::vector<std::string>{"x"});
    EXPECT_EQ(Names(image.ListSubdirectories(XisoImage::CurrentEntry, dirs)), std::vector<std::string>{""});
    EXPECT_FALSE(image.OpenFile(""));
}

} // namespace
