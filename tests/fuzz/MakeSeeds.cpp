// Writes the seed corpus of the reader's fuzz target (corpus/ beside this
// file) from images made by the tests' image writer: xiso_fuzz_seeds DIR.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzImage.h"
#include "ImageWriter.h"

using namespace xisotest;

namespace {

// Starts from an empty file node and overwrites its attributes, sector and size by hand, so an
// entry can point back at a table already in use or at data that isn't there.
Node Raw(std::string name, uint8_t attributes, uint32_t sector, uint32_t size)
{
    Node node = Node::File(std::move(name), std::vector<uint8_t>{});
    node.attributes = attributes;
    node.sector = sector;
    node.size = size;
    return node;
}

// Names alternate, song_00.dat then Track01.dat, and sizes step by 37 modulo maxBytes: Files(3,
// 10) gives 0, 7 and 4 bytes. A maxBytes of 0 makes every file empty and also keeps the modulo
// from dividing by zero.
std::vector<Node> Files(int count, std::size_t maxBytes)
{
    std::vector<Node> files;
    for (int i = 0; i < count; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "%s%02d.dat", i % 2 ? "Track" : "song_", i);
        files.push_back(Node::File(name, PatternBytes(maxBytes ? (i * 37) % maxBytes : 0, i)));
    }
    return files;
}

// The writer must have built an image of at least ImageStart bytes, because the length is an
// unsigned subtraction. The skipped 65,536 bytes are put back as zeros by the fuzz target.
bool Write(const std::string& dir, const std::string& name, uint8_t flags, const ImageWriter& writer)
{
    std::vector<uint8_t> image = writer.Bytes();
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out.put(static_cast<char>(flags));
    out.write(reinterpret_cast<const char*>(image.data() + xisofuzz::ImageStart),
              static_cast<std::streamsize>(image.size() - xisofuzz::ImageStart));
    // A folder that doesn't exist fails the open; the stream keeps that state through put and
    // write, and it comes out here as false.
    return static_cast<bool>(out);
}

// a1.dat is one byte longer than a 2048-byte sector, so its data runs into a second one.
Node Nested()
{
    return Node::Dir("", {
        Node::Dir("A", {Node::File("a1.dat", PatternBytes(2049, 1)),
                        Node::Dir("B", {Node::File("b1.dat", PatternBytes(300, 2)), Node::File("b2.dat", "b")})}),
        Node::Dir("Empty"),
        Node::File("default.xbe", PatternBytes(384, 3)),
        Node::File("empty.bin", std::vector<uint8_t>{}),
        Node::File("with space.txt", "with space"),
    });
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;

    ImageWriter flat;
    flat.Build(Node::Dir("", Files(5, 2100)));
    ok &= Write(dir, "flat", 0, flat);

    ImageWriter nested;
    nested.Build(Nested());
    ok &= Write(dir, "nested", 0, nested);
    ok &= Write(dir, "fulldisc", xisofuzz::FullDiscFlag, nested);

    ImageWriter wide;
    wide.Build(Node::Dir("", {Node::Dir("media", Files(120, 0)), Node::File("x", "x")}));
    ok &= Write(dir, "wide", 0, wide);

    ImageWriter chains;
    chains.shape = Shape::LeftChain;
    chains.Build(Node::Dir("", {Node::Dir("left", Files(24, 0)), Node::File("z", "z")}));
    ok &= Write(dir, "leftchain", 0, chains);

    ImageWriter loops;
    loops.Build(Node::Dir("", {
        Raw("A", 0x10, 33, 2048),
        Node::Dir("B", {Node::File("b.txt", "b"), Raw("C", 0x10, 34, 2048)}),
        Raw("gone.bin", 0x20, 900, 5000),
        Raw("huge.bin", 0x20, 36, 0xFFFFFFFF),
        Raw("huge", 0x10, 34, 0xFFFFFFFF),   // a table as large as a size can say
    }));
    ok &= Write(dir, "loops", 0, loops);

    ImageWriter far;
    far.Build(Node::Dir("", {Raw("far", 0x10, 0x100000 + 7, 2048), Raw("far.bin", 0x20, 0x100000 + 9, 100),
                             Node::File("near.bin", "near")}));
    ok &= Write(dir, "smallseeks", xisofuzz::SmallSeeksFlag, far);

    ImageWriter odd;
    odd.emptyDirs = EmptyDirs::SectorZero;
    odd.Build(Node::Dir("", {Node::File("a/b", "1"), Node::File(".", "2"), Node::Dir(".."), Node::Dir("zero"),
                             Node::File(std::string(255, 'N'), "3"), Node::File(std::string("n\0l", 3), "4")}));
    ok &= Write(dir, "names", 0, odd);

    // Names that repeat (the first of a name wins a lookup) and two folders
    // sharing one table (the walk enters it once).
    ImageWriter dups;
    dups.Build(Node::Dir("", {Node::File("dup", "first"), Node::File("dup", "second"), Node::Dir("dup", Files(3, 10)),
                              Node::File("Dup", "cased"), Raw("L", 0x10, 34, 2048), Raw("R", 0x10, 34, 2048)}));
    ok &= Write(dir, "dups", 0, dups);

    // A root table of zeros, as a writer that died leaves it: one entry with
    // no name, no links and no data, which is no readable entry.
    ImageWriter zeroRoot;
    zeroRoot.Put(33 * Sector, std::vector<uint8_t>(Sector, 0));
    zeroRoot.PutDescriptor(33, Sector);
    ok &= Write(dir, "zeroroot", 0, zeroRoot);

    return ok ? 0 : 1;
}
