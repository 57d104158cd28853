// How the image upload's reading of one large folder scales with its size:
// the folder is made current, listed, and each of its files is looked up by
// name, read to its end and closed, as the upload does. The yardstick in the
// same run is one listing of the same folder (a single walk of its table,
// which grows with the folder and no faster). With lookups that cost the same
// at any size, the ratio stays flat and the growth exponent near 1.
//
//   bench_xiso_lookup [--dir DIR] [--rounds R] [--keep] [--files N]...
//   bench_xiso_lookup --once IMAGE        (one pass over an image kept by
//                                          --keep, for timing whole processes:
//                                          bench/pair_time.py --vs 'OTHER --once
//                                          IMAGE' -- bench_xiso_lookup --once IMAGE)
//
// Sizes default to 1,000, 4,000, 12,000 and 16,000 files. A table holds at
// most 256 KiB of entries, so every size uses names of two bytes (16-byte
// entries) to fit 16,000 files in one folder. Files hold 0 to 15 bytes.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "ImageWriter.h"
#include "platform/fs/LargeFileSeeks.h"
#include "xiso/XisoImage.h"

using namespace xisotest;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Two-byte names from bytes that are usable in a name.
std::string NameOf(int index)
{
    static const std::string alphabet = [] {
        std::string a;
        for (int c = 0x21; c <= 0x7E; ++c)
            if (c != '/' && c != '\\' && c != '.')
                a += static_cast<char>(c);
        for (int c = 0xA1; c <= 0xFE; ++c)
            a += static_cast<char>(c);
        return a;
    }();
    const int k = static_cast<int>(alphabet.size());
    return {alphabet[index / k % k], alphabet[index % k]};
}

void MakeImage(const std::string& path, int files)
{
    Node folder = Node::Dir("data");
    for (int i = 0; i < files; ++i)
        folder.children.push_back(Node::File(NameOf(i), PatternBytes(static_cast<std::size_t>(i % 16), i)));
    ImageWriter writer;
    writer.Build(Node::Dir("", {Node::File("default.xbe", "xbe"), folder}));
    if (!writer.Save(path)) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

// As the upload reads a folder. Returns the bytes delivered.
uint64_t ReadFolder(XisoImage& image, const std::string& folder, std::size_t expected)
{
    image.ChangeDirectory(folder);
    XisoEntryList dirs, files;
    image.ListSubdirectories(XisoImage::CurrentEntry, dirs);
    image.ListFiles(XisoImage::CurrentEntry, files);
    if (files.size() != expected) {
        std::fprintf(stderr, "listed %zu files of %zu\n", files.size(), expected);
        std::exit(1);
    }
    image.ChangeDirectory(folder);
    char buffer[8192];
    uint64_t total = 0;
    for (const XisoEntry& file : files) {
        if (!image.OpenFile(std::string(file.NameView()))) {
            std::fprintf(stderr, "OpenFile failed\n");
            std::exit(1);
        }
        while (uint32_t n = image.Read(buffer, sizeof buffer))
            total += n;
        image.CloseFile();
    }
    return total;
}

struct Figures {
    int files;
    double walk;      // the upload's pass over the folder
    double listing;   // one listing of it
};

} // namespace

int main(int argc, char** argv)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = tmp && *tmp ? tmp : "/tmp";
    int rounds = 5;
    std::vector<int> sizes;
    std::string once;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--dir" && i + 1 < argc)
            dir = argv[++i];
        else if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--files" && i + 1 < argc)
            sizes.push_back(std::clamp(std::atoi(argv[++i]), 1, 16000));
        else if (arg == "--keep")
            keep = true;
        else if (arg == "--once" && i + 1 < argc)
            once = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--dir DIR] [--rounds R] [--keep] [--files N]... | --once IMAGE\n", argv[0]);
            return 2;
        }
    }
    LargeFileSeeks = true;
    if (!once.empty()) {
        XisoImage image;
        if (!image.Open(once) || !image.ChangeDirectory("/data"))
            return 1;
        XisoEntryList files;
        image.ListFiles(XisoImage::CurrentEntry, files);
        ReadFolder(image, "/data", files.size());
        return 0;
    }
    if (sizes.empty())
        sizes = {1000, 4000, 12000, 16000};

    std::vector<Figures> figures;
    for (int files : sizes) {
        const std::string path = dir + "/bench_xiso_lookup_" + std::to_string(files) + ".iso";
        MakeImage(path, files);
        std::vector<double> walks, listings;
        for (int r = 0; r < rounds; ++r) {
            XisoImage image;
            if (!image.Open(path))
                return 1;
            auto start = Clock::now();
            ReadFolder(image, "/data", static_cast<std::size_t>(files));
            walks.push_back(Seconds(start));
            image.Close();

            XisoImage fresh;
            if (!fresh.Open(path) || !fresh.ChangeDirectory("/data"))
                return 1;
            XisoEntryList list;
            start = Clock::now();
            fresh.ListFiles(XisoImage::CurrentEntry, list);
            listings.push_back(Seconds(start));
        }
        figures.push_back({files, Median(walks), Median(listings)});
        if (keep)
            std::printf("kept %s\n", path.c_str());
        else
            ::unlink(path.c_str());
    }

    std::printf("one folder read as the upload reads it (make current, list, look up, read and close each file);\n"
                "medians of %d rounds\n\n", rounds);
    std::printf("%8s %12s %12s %14s %12s %10s\n", "files", "pass (s)", "us/file", "listing (ms)", "pass/list", "exponent");
    for (std::size_t i = 0; i < figures.size(); ++i) {
        const Figures& f = figures[i];
        char exponent[32] = "-";
        if (i > 0 && f.files != figures[i - 1].files)
            std::snprintf(exponent, sizeof exponent, "%.2f",
                          std::log(f.walk / figures[i - 1].walk) / std::log(double(f.files) / figures[i - 1].files));
        std::printf("%8d %12.4f %12.2f %14.3f %12.1f %10s\n", f.files, f.walk, f.walk / f.files * 1e6,
                    f.listing * 1e3, f.walk / f.listing, exponent);
    }
    return 0;
}
