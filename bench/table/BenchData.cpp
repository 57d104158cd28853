// Writes the data of the ratio table (bench/ratio_table.py): a game as a
// folder and as an image of the same tree, or a folder of game folders.
//
//   bench_data big FOLDER IMAGE MIB     a game of about MIB MiB (large media files, some small ones)
//   bench_data mixed FOLDER IMAGE MIB   the same, with media that compress as games do: about half
//                                       of the blocks text-like, the rest noise
//   bench_data files FOLDER IMAGE N     a game with N small files in one folder
//   bench_data games FOLDER N           N game folders, each a default.xbe and a media folder
//   bench_data boot FOLDER IMAGE MIB LAUNCHER  as big, with a default.xbe that is an XBE (an
//                                       identity and a title image), and a launcher to send
//                                       the image as an image with

#include "ImageWriter.h"   // tests/xiso
#include "XbeWriter.h"     // tests/xbe

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using xisotest::Node;
namespace fs = std::filesystem;

void WriteTree(const Node& dir, const std::string& path)
{
    fs::create_directories(path);
    for (const Node& child : dir.children) {
        const std::string childPath = path + "/" + child.name;
        if (child.directory) {
            WriteTree(child, childPath);
        } else {
            std::ofstream out(childPath, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(child.data.data()), static_cast<std::streamsize>(child.data.size()));
        }
    }
}

Node BigGame(uint64_t mebibytes)
{
    const uint64_t MiB = 1 << 20;
    uint32_t seed = 1;
    std::vector<Node> data;
    uint64_t used = 4 * MiB;
    for (int i = 0; i < 200; ++i) {
        const std::size_t size = 4096 * (1 + i % 31);
        used += size;
        data.push_back(Node::File("chunk" + std::to_string(i) + ".dat", xisotest::PatternBytes(size, seed++)));
    }
    std::vector<Node> media;
    for (int i = 0; used < mebibytes * MiB; ++i) {
        const uint64_t size = std::min<uint64_t>(mebibytes * MiB - used, 32 * MiB + 4321);
        used += size;
        media.push_back(Node::File("movie" + std::to_string(i) + ".wmv", xisotest::PatternBytes(size, seed++)));
    }
    return Node::Dir("", {Node::File("default.xbe", xisotest::PatternBytes(4 * MiB, seed++)),
                          Node::Dir("media", std::move(media)), Node::Dir("data", std::move(data))});
}

// Noise and text-like runs of 16 KiB in turn: about half of the 2 KiB
// blocks compress (to a few hundred bytes), the rest stay raw, as in the
// media of a game.
std::vector<uint8_t> MixedBytes(std::size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes = xisotest::PatternBytes(size, seed);
    static const char words[] = "level score player enemy texture sound music door key light shadow ";
    for (std::size_t run = 16384; run < size; run += 32768) {
        const std::size_t end = std::min(size, run + 16384);
        for (std::size_t i = run; i < end; ++i)
            bytes[i] = static_cast<uint8_t>(words[(i * 7 / 5 + seed) % (sizeof words - 1)] ^ ((i >> 9) & 1));
    }
    return bytes;
}

Node MixedGame(uint64_t mebibytes)
{
    Node game = BigGame(mebibytes);
    uint32_t seed = 1000;
    for (Node& dir : game.children)
        if (dir.name == "media")
            for (Node& file : dir.children)
                file.data = MixedBytes(file.data.size(), seed++);
    return game;
}

// Short names ("f11999"): a directory table can only reach entries within
// its first 256 KiB (links count 4-byte units in 16 bits), and 12,000 entries
// of 20 bytes fit where names like "file11999.dat" would not.
Node ManyFiles(int count)
{
    std::vector<Node> files;
    for (int i = 0; i < count; ++i)
        files.push_back(Node::File("f" + std::to_string(i), xisotest::PatternBytes(1024 + i % 7 * 512, i + 1)));
    return Node::Dir("", {Node::File("default.xbe", xisotest::PatternBytes(65536, 7)), Node::Dir("data", std::move(files))});
}

std::vector<uint8_t> Xbe(uint32_t titleId, const std::string& title, std::vector<xbetest::Section> sections)
{
    xbetest::XbeSpec spec;
    spec.certificate.titleId = titleId;
    spec.certificate.titleName = xbetest::Units(title);
    spec.certificate.allowedMedia = 0x2;
    spec.certificate.regions = 0x7;
    spec.certificate.discNumber = 1;
    spec.sections = std::move(sections);
    return xbetest::WriteXbe(spec).bytes;
}

bool WriteImage(const Node& game, const std::string& image)
{
    xisotest::ImageWriter writer;
    writer.Build(game);
    return writer.Save(image);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string kind = argc > 1 ? argv[1] : "";
    if (kind == "big" && argc == 5) {
        const Node game = BigGame(std::strtoull(argv[4], nullptr, 10));
        WriteTree(game, argv[2]);
        return WriteImage(game, argv[3]) ? 0 : 1;
    }
    if (kind == "mixed" && argc == 5) {
        const Node game = MixedGame(std::strtoull(argv[4], nullptr, 10));
        WriteTree(game, argv[2]);
        return WriteImage(game, argv[3]) ? 0 : 1;
    }
    if (kind == "files" && argc == 5) {
        const Node game = ManyFiles(std::atoi(argv[4]));
        WriteTree(game, argv[2]);
        return WriteImage(game, argv[3]) ? 0 : 1;
    }
    if (kind == "games" && argc == 4) {
        const int count = std::atoi(argv[3]);
        for (int i = 0; i < count; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "Game %05d", i);
            WriteTree(Node::Dir("", {Node::File("default.xbe", xisotest::PatternBytes(1000 + i, i + 1)),
                                     Node::Dir("media", {Node::File("intro.wmv", xisotest::PatternBytes(3000, i + 2))})}),
                      std::string(argv[2]) + "/" + name);
        }
        return 0;
    }
    if (kind == "boot" && argc == 6) {
        Node game = BigGame(std::strtoull(argv[4], nullptr, 10));
        const auto pixels = xbetest::Pixels::Filled(128, 128, {30, 90, 200, 255});
        game.children[0] = Node::File("default.xbe",
                                      Xbe(0x4D530004, "Harbor Nights",
                                          {{".text", xisotest::PatternBytes(4u << 20, 77)},
                                           {"$$XTIMAGE", xbetest::EncodeXpr0(xbetest::FormatDxt1, pixels)}}));
        WriteTree(game, argv[2]);
        const std::vector<uint8_t> launcher = Xbe(0x41540001, "Attach", {{".text", xisotest::PatternBytes(60000, 5)}});
        std::ofstream(argv[5], std::ios::binary)
            .write(reinterpret_cast<const char*>(launcher.data()), static_cast<std::streamsize>(launcher.size()));
        return WriteImage(game, argv[3]) ? 0 : 1;
    }
    std::fprintf(stderr, "usage: bench_data big FOLDER IMAGE MIB | files FOLDER IMAGE N | games FOLDER N | "
                         "boot FOLDER IMAGE MIB LAUNCHER\n");
    return 2;
}
