// bench_ftp_image: an image streamed with UploadImage against the same tree,
// unpacked on the local disk, uploaded with UploadTree; same server, same
// run, alternating rounds. Prints each round and the ratio of the medians
// (image / tree); the aim is at most 1.05.
//
//   bench_ftp_image [proftpd|standin] [MiB] [rounds] [cold]   (default proftpd 520 3)
//
// cold: before each upload the source (the image, or every file of the tree)
// is written back and dropped from the page cache, so that it is read from
// the disk (use a TMPDIR on a disk for this; tmpfs keeps everything). This
// shows what the reader's read-ahead setting costs: with the random-access
// hint (POSIX_FADV_RANDOM) every 8 KiB chunk is a read of its own.
//
// Everything (the image, the tree and the server's folder) lives in TMPDIR;
// when TMPDIR is not set, in /dev/shm where it exists, so that the server's
// disk writes (their write-back) do not drown the difference measured.
//
// The game: default.xbe, media/ with large files, data/ with many small
// ones (so that per-file costs show: the image's directory lookups against
// the local listing and opens), maps/ nested two levels. Both the image and
// the tree are read from the page cache after a first warm-up round of each.

#include "ImageUploadSupport.h"   // tests/ftp_image

#include "ImageWriter.h"          // tests/xiso
#include "TestSupport.h"          // tests/xiso: ExpectedLines
#include "bench/QuietListener.h"
#include "platform/fs/LargeFileSeeks.h"
#include "platform/ui/MessageBox.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using xisotest::Node;
using Clock = std::chrono::steady_clock;

// Sizes in bytes; the total is about totalMiB.
Node MakeGame(uint64_t totalMiB)
{
    const uint64_t MiB = 1 << 20;
    uint64_t small = 1000;                        // data/: 1000 files of 4..124 KiB (~62 MiB)
    uint32_t seed = 1;
    std::vector<Node> data;
    uint64_t smallBytes = 0;
    for (uint64_t i = 0; i < small; ++i) {
        std::size_t size = 4096 * (1 + i % 31);
        smallBytes += size;
        data.push_back(Node::File("chunk" + std::to_string(i) + ".dat", xisotest::PatternBytes(size, seed++)));
    }
    std::vector<Node> maps;
    for (int i = 0; i < 5; ++i)
        maps.push_back(Node::File("map" + std::to_string(i) + ".bsp", xisotest::PatternBytes(3 * MiB + 777, seed++)));
    uint64_t fixed = smallBytes + 4 * MiB + 5 * (3 * MiB + 777);
    uint64_t left = totalMiB * MiB > fixed ? totalMiB * MiB - fixed : 16 * MiB;
    std::vector<Node> media;
    const uint64_t large = 16 * MiB + 12345;
    for (int i = 0; left > 0; ++i) {
        uint64_t size = std::min(left, large);
        media.push_back(Node::File("movie" + std::to_string(i) + ".wmv", xisotest::PatternBytes(size, seed++)));
        left -= size;
    }
    return Node::Dir("", {
        Node::File("default.xbe", xisotest::PatternBytes(4 * MiB, seed++)),
        Node::Dir("media", std::move(media)),
        Node::Dir("data", std::move(data)),
        Node::Dir("maps", {Node::Dir("level1", std::move(maps)), Node::Dir("empty")}),
    });
}

void WriteTree(const Node& dir, const std::string& path)
{
    std::filesystem::create_directories(path);
    for (const Node& child : dir.children) {
        std::string childPath = path + "/" + child.name;
        if (child.directory) {
            WriteTree(child, childPath);
        } else {
            std::ofstream out(childPath, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(child.data.data()), static_cast<std::streamsize>(child.data.size()));
        }
    }
}

// Drops a file's pages from the page cache (after writing them back).
void Evict(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

void EvictTree(const std::string& folder)
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            Evict(entry.path().string());
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string serverName = argc > 1 ? argv[1] : "proftpd";
    uint64_t totalMiB = argc > 2 ? std::stoull(argv[2]) : 520;
    int rounds = argc > 3 ? std::stoi(argv[3]) : 3;
    bool cold = argc > 4 && std::string(argv[4]) == "cold";
    LargeFileSeeks = true;
    if (std::getenv("TMPDIR") == nullptr && std::filesystem::is_directory("/dev/shm"))
        ::setenv("TMPDIR", "/dev/shm", 1);
    std::printf("working in %s\n", std::filesystem::temp_directory_path().c_str());
    MessageRecorder messages;

    TempFolder local("quaylift-bench-image");
    std::string tree = local / "Game";
    std::string image = local / "Game.iso";
    uint64_t bytes = 0;
    {
        std::printf("making a game of about %llu MiB ...\n", static_cast<unsigned long long>(totalMiB));
        Node game = MakeGame(totalMiB);
        WriteTree(game, tree);
        xisotest::ImageWriter writer;
        writer.Build(game);
        if (!writer.Save(image)) {
            std::fprintf(stderr, "cannot write %s\n", image.c_str());
            return 1;
        }
        for (const auto& line : xisotest::ExpectedLines(game))
            bytes += line.size;
    }
    std::printf("image %s: %.1f MiB, content %.1f MiB\n", image.c_str(),
                static_cast<double>(std::filesystem::file_size(image)) / (1 << 20), static_cast<double>(bytes) / (1 << 20));

    std::unique_ptr<FtpTestServer> server = MakeFtpTestServer(serverName);
    MakeFolders(server->Root() + "/Games");
    imagetest::UploadClient client(*server);

    // Round 0 of each warms the caches and is not counted.
    std::vector<double> imageTimes, treeTimes;
    std::printf("%-6s %-6s %10s %10s\n", "round", "what", "seconds", "MB/s");
    for (int round = 0; round <= rounds; ++round) {
        for (int which = 0; which < 2; ++which) {
            bool isImage = (round % 2 == 0) == (which == 0);   // alternate which goes first
            std::string name = (isImage ? "image-" : "tree-") + std::to_string(round);
            std::string remote = server->RemotePath("Games/" + name);
            if (!client.Connect()) {
                std::fprintf(stderr, "cannot connect\n");
                return 1;
            }
            if (cold)
                isImage ? Evict(image) : EvictTree(tree);
            bench::QuietListener listener;
            auto start = Clock::now();
            uint64_t done = isImage ? client.Ftp->UploadImage(remote, image, listener)
                                    : client.Ftp->UploadTree(remote, tree, listener, 0);
            double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            client.Ftp->Disconnect();
            if (done != bytes) {
                std::fprintf(stderr, "%s: %llu bytes instead of %llu\n", name.c_str(),
                             static_cast<unsigned long long>(done), static_cast<unsigned long long>(bytes));
                return 1;
            }
            std::printf("%-6d %-6s %10.3f %10.1f%s\n", round, isImage ? "image" : "tree", seconds,
                        static_cast<double>(bytes) / seconds / 1e6, round == 0 ? "  (warm-up)" : "");
            if (round > 0)
                (isImage ? imageTimes : treeTimes).push_back(seconds);
            if (round == rounds && which == 1) {
                // The last two stay for a comparison of the uploaded trees.
                auto a = imagetest::FolderManifest(server->Root() + "/Games/image-" + std::to_string(round));
                auto b = imagetest::FolderManifest(server->Root() + "/Games/tree-" + std::to_string(round));
                std::printf("uploaded trees %s\n", a == b ? "identical" : "DIFFER");
                if (a != b)
                    return 1;
            }
        }
        if (round < rounds) {
            std::filesystem::remove_all(server->Root() + "/Games/image-" + std::to_string(round));
            std::filesystem::remove_all(server->Root() + "/Games/tree-" + std::to_string(round));
        }
    }
    if (!messages.Texts().empty()) {
        std::fprintf(stderr, "messages: %s ...\n", messages.Texts().front().c_str());
        return 1;
    }
    double imageMedian = Median(imageTimes);
    double treeMedian = Median(treeTimes);
    double ratio = imageMedian / treeMedian;
    std::printf("%s caches: ", cold ? "cold" : "warm");
    std::printf("server %s: UploadImage median %.3f s, UploadTree median %.3f s, ratio %.3f (aim <= 1.05: %s)\n",
                serverName.c_str(), imageMedian, treeMedian, ratio, ratio <= 1.05 ? "met" : "NOT met");
    return 0;
}
