// Reads every file of a generated image of at least 1 GiB through XisoImage,
// 8192 bytes at a time as the upload does, and compares that with one plain
// sequential read of the same image file in the same run (both from the page
// cache, after a warm-up read). Then lists a directory of 4,000 entries (in
// an image of its own) and looks each of them up with OpenFile.
//
//   bench_xiso [--dir DIR] [--mib N] [--rounds R] [--keep]
//
// DIR defaults to $TMPDIR or /tmp; N (MiB of file data) to 1024.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "ImageWriter.h"
#include "platform/fs/LargeFileSeeks.h"
#include "xiso/XisoImage.h"

using namespace xisotest;
using Clock = std::chrono::steady_clock;

namespace {

// Both PlainRead and ReadTree read in pieces of this size, so neither side of the ratio gains from
// a larger buffer.
constexpr uint32_t Chunk = 8192;
constexpr int DirCount = 16;
// With names of 13 bytes an entry takes 28 bytes, so 4,000 of them need about 112,000 bytes, well
// within the 256 KiB a directory table can reach.
constexpr int ListedEntries = 4000;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Overwrites length bytes at offset with pseudorandom words, one block at a time. Equal seeds give
// equal bytes, and a short write ends the program.
void Fill(int fd, uint64_t offset, uint64_t length, uint64_t seed)
{
    std::vector<uint64_t> block(1 << 19);   // 4 MiB
    // The xorshift steps below can never leave zero, so the + 1 keeps a seed of 0 usable.
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    while (length > 0) {
        // x carries over from block to block, so a file longer than 4 MiB does not repeat its
        // first block.
        for (auto& word : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            word = x;
        }
        // The last piece is cut to what is left: a 1 MiB file writes only the first quarter of the
        // block.
        std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(length, block.size() * 8));
        if (::pwrite(fd, block.data(), n, static_cast<off_t>(offset)) != static_cast<ssize_t>(n)) {
            std::perror("pwrite");
            std::exit(1);
        }
        offset += n;
        length -= n;
    }
}

// A game-like image: 16 folders of 16 large files hold the data, and one
// folder holds 300 small files (0 to 3,000 bytes), as media folders do.
// Returns the bytes of file data.
uint64_t MakeDataImage(const std::string& path, uint64_t dataBytes)
{
    const int filesPerDir = 16;
    const int smallFiles = 300;
    // The division drops the remainder. For 1024 MiB it gives 2^30 / 256 = 4 MiB per file, which
    // Fill writes as a single block.
    const uint64_t fileBytes = dataBytes / (DirCount * filesPerDir);
    // These nodes carry a size but no bytes. Build reports where each one was placed, and Fill
    // later writes the content straight into the saved image, so the file data is never held in
    // memory as a whole.
    Node root = Node::Dir("", {Node::File("default.xbe", std::vector<uint8_t>{})});
    root.children[0].size = 1 << 20;
    for (int d = 0; d < DirCount; ++d) {
        Node dir = Node::Dir("dir" + std::to_string(d));
        for (int f = 0; f < filesPerDir; ++f) {
            Node file = Node::File("file" + std::to_string(f) + ".bin", std::vector<uint8_t>{});
            file.size = static_cast<uint32_t>(fileBytes);
            dir.children.push_back(file);
        }
        root.children.push_back(dir);
    }
    Node media = Node::Dir("media");
    for (int i = 0; i < smallFiles; ++i) {
        Node file = Node::File("track" + std::to_string(i) + ".wma", std::vector<uint8_t>{});
        // Sizes run 0, 10, ... 2990 bytes, 448,500 in all, so the first track is an empty file.
        file.size = static_cast<uint32_t>(i * 10);
        media.children.push_back(file);
    }
    root.children.push_back(media);

    ImageWriter writer;
    std::vector<Placed> placed = writer.Build(root);
    if (!writer.Save(path)) {
        std::perror(path.c_str());
        std::exit(1);
    }
    // Opened after Save and without O_TRUNC, because the directory tables already in the image
    // have to survive the filling.
    int fd = ::open(path.c_str(), O_WRONLY);
    uint64_t total = 0;
    for (const Placed& p : placed) {
        // Directories are left out because their sectors hold the tables just saved, and empty
        // files have nothing to fill.
        if (!p.directory && p.size > 0) {
            // The sector is widened before the multiplication, so offsets past 4 GiB do not wrap.
            // As the seed, it gives files at different sectors different content.
            Fill(fd, uint64_t{p.sector} * Sector, p.size, p.sector);
            total += p.size;
        }
    }
    ::close(fd);
    return total;
}

// One folder of 4,000 empty files, for the listing.
void MakeListImage(const std::string& path)
{
    Node list = Node::Dir("list");
    for (int i = 0; i < ListedEntries; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "entry%04d.dat", i);
        list.children.push_back(Node::File(name, std::vector<uint8_t>{}));
    }
    ImageWriter writer;
    writer.Build(Node::Dir("", {list}));
    if (!writer.Save(path)) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

uint64_t PlainRead(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<unsigned char> buffer(Chunk);
    uint64_t total = 0;
    ssize_t n;
    // A read error ends the loop just as the end of the file does; main notices it as a total that
    // differs from the first pass.
    while ((n = ::read(fd, buffer.data(), Chunk)) > 0)
        total += static_cast<uint64_t>(n);
    ::close(fd);
    return total;
}

// As an upload walks an image: each folder made current, listed, its
// subfolders walked, and each of its files looked up, read to its end and
// closed.
void ReadTree(XisoImage& image, const std::string& path, std::vector<unsigned char>& buffer, uint64_t& total)
{
    image.ChangeDirectory(path);
    XisoEntryList dirs, files;
    image.ListSubdirectories(XisoImage::CurrentEntry, dirs);
    image.ListFiles(XisoImage::CurrentEntry, files);
    // The root path already ends in a slash, so "/" and "dir0" give "/dir0", while deeper levels
    // get a slash added.
    for (const XisoEntry& dir : dirs)
        ReadTree(image, (path == "/" ? "/" : path + "/") + std::string(dir.NameView()), buffer, total);
    // The recursion above has moved the image's current directory, and OpenFile is given bare
    // names, so this folder must be made current again.
    image.ChangeDirectory(path);
    for (const XisoEntry& file : files) {
        // A file that cannot be opened adds nothing to total, so for one with data main sees fewer
        // bytes than MakeDataImage placed.
        if (!image.OpenFile(std::string(file.NameView())))
            continue;
        while (uint32_t n = image.Read(buffer.data(), Chunk))
            total += n;
        image.CloseFile();
    }
}

// Opening and closing the image are part of the time main measures, as they are in PlainRead.
uint64_t ImageRead(const std::string& path)
{
    XisoImage image;
    if (!image.Open(path))
        std::exit(1);
    std::vector<unsigned char> buffer(Chunk);
    uint64_t total = 0;
    ReadTree(image, "/", buffer, total);
    image.Close();
    return total;
}

// Takes a copy because it sorts. The list must not be empty, and an even count yields the upper
// middle value: of 1, 2, 3, 4 it returns 3.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const char* tmp = std::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as unset.
    std::string dir = tmp && *tmp ? tmp : "/tmp";
    uint64_t mib = 1024;
    int rounds = 5;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        // An option that takes a value matches only when another argument follows, so a trailing
        // "--dir" ends in the usage message.
        std::string arg = argv[i];
        if (arg == "--dir" && i + 1 < argc)
            dir = argv[++i];
        else if (arg == "--mib" && i + 1 < argc)
            mib = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--keep")
            keep = true;
        else {
            std::fprintf(stderr, "usage: %s [--dir DIR] [--mib N] [--rounds R] [--keep]\n", argv[0]);
            return 2;
        }
    }
    LargeFileSeeks = true;
    const std::string path = dir + "/bench_xiso.iso";
    const std::string listPath = dir + "/bench_xiso_list.iso";

    auto start = Clock::now();
    uint64_t data = MakeDataImage(path, mib << 20);
    uint64_t imageBytes = PlainRead(path);   // also warms the page cache
    std::printf("image: %s, %.1f MiB (%.1f MiB of file data: %d folders of 16 files, 300 small files), made in "
                "%.1f s\n",
                path.c_str(), imageBytes / 1048576.0, data / 1048576.0, DirCount, Seconds(start));

    std::vector<double> plain, viaImage;
    // Each round times both readings back to back, so a slow change in the machine's load falls on
    // both.
    for (int r = 0; r < rounds; ++r) {
        start = Clock::now();
        if (PlainRead(path) != imageBytes)
            return 1;
        plain.push_back(Seconds(start));
        start = Clock::now();
        uint64_t got = ImageRead(path);
        viaImage.push_back(Seconds(start));
        // A wrong byte count ends the run, so no ratio is printed for an incomplete read.
        if (got != data) {
            std::fprintf(stderr, "XisoImage delivered %llu bytes of %llu\n", static_cast<unsigned long long>(got),
                         static_cast<unsigned long long>(data));
            return 1;
        }
    }
    double p = Median(plain), x = Median(viaImage);
    std::printf("plain sequential read of the image file: %.3f s (%.2f GB/s), median of %d\n", p, imageBytes / p / 1e9,
                rounds);
    // The two speeds divide different amounts, the whole image above and only file data here,
    // whereas the ratio below compares seconds.
    std::printf("every file through XisoImage, 8192-byte reads: %.3f s (%.2f GB/s), median of %d\n", x, data / x / 1e9,
                rounds);
    // Above 1 means XisoImage is slower. The two best times may come from different rounds.
    std::printf("ratio XisoImage / plain: %.2f (best of each: %.2f)\n", x / p,
                *std::min_element(viaImage.begin(), viaImage.end()) / *std::min_element(plain.begin(), plain.end()));

    MakeListImage(listPath);
    XisoImage image;
    if (!image.Open(listPath) || !image.ChangeDirectory("/list"))
        return 1;
    const int listings = 200;
    XisoEntryList list;
    start = Clock::now();
    for (int i = 0; i < listings; ++i) {
        // Emptied each time so that the list ends up holding a single listing, which the count
        // check and the lookups below rely on.
        list.clear();
        image.ListFiles(XisoImage::CurrentEntry, list);
    }
    double listTime = Seconds(start);
    if (list.size() != ListedEntries)
        return 1;
    // If the 200 listings took 0.02 s, this would print 800,000 / 0.02 = 40 M entries/s and 0.1 ms
    // per listing.
    std::printf("listing a directory of %d entries: %.2f M entries/s (%.3f ms per listing)\n", ListedEntries,
                ListedEntries * double(listings) / listTime / 1e6, listTime / listings * 1e3);

    // "/list" is still the current directory, so the bare names resolve there. Nothing is read,
    // which leaves only the lookup and close in the time.
    start = Clock::now();
    for (const XisoEntry& entry : list) {
        image.OpenFile(std::string(entry.NameView()));
        image.CloseFile();
    }
    double lookupTime = Seconds(start);
    std::printf("OpenFile of each of them: %.0f lookups/s (%.3f ms each)\n", ListedEntries / lookupTime,
                lookupTime / ListedEntries * 1e3);
    image.Close();

    if (!keep) {
        ::unlink(path.c_str());
        ::unlink(listPath.c_str());
    }
    return 0;
}
