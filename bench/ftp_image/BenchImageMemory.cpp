// bench_image_memory: peak memory (the process's peak resident set, VmHWM)
// of walking an image as the upload does, and of uploading it to a server of
// the test harness. The image is made by a process of its own, since the
// image writer holds what it writes in memory.
//
//   bench_image_memory make IMAGE [FILES] [MIB] [FOLDERS] [NAME]
//                                                default.xbe and FILES files (default
//                                                16,000) of MIB MiB together (default
//                                                1,024) in FOLDERS folders (default 1:
//                                                data/), names of NAME bytes (default 2)
//   bench_image_memory walk IMAGE                 the image walk, every file read in
//                                                8192-byte chunks
//   bench_image_memory upload IMAGE [SERVER]      UploadImage to SERVER (default proftpd),
//                                                in TMPDIR (default /dev/shm)
//
// walk and upload print the peak before the work (the program, its libraries,
// a started server's client) and after it, in KiB. A table holds at most
// 256 KiB of entries, so names are of two bytes to fit 16,000 files in one
// folder. Many folders with long names show what the kept tables hold.

#include "ImageUploadSupport.h"   // tests/ftp_image

#include "ImageWriter.h"          // tests/xiso
#include "bench/QuietListener.h"
#include "platform/fs/LargeFileSeeks.h"
#include "platform/ui/MessageBox.h"
#include "xiso/XisoImage.h"
#include "xiso/XisoWalk.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using xisotest::Node;

// The peak resident set of this process so far, in KiB.
long PeakKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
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

int Make(const std::string& path, int files, uint64_t mib, int folders, std::size_t nameBytes)
{
    const uint64_t each = (mib << 20) / static_cast<uint64_t>(files);
    Node root = Node::Dir("", {Node::File("default.xbe", "xbe")});
    for (int f = 0; f < folders; ++f)
        root.children.push_back(Node::Dir(folders == 1 ? "data" : "data" + std::to_string(f)));
    for (int i = 0; i < files; ++i) {
        std::string name = NameOf(i / folders);
        if (name.size() < nameBytes)
            name.insert(0, nameBytes - name.size(), 'n');
        root.children[1 + static_cast<std::size_t>(i % folders)].children.push_back(
            Node::File(name, xisotest::PatternBytes(each, static_cast<uint32_t>(i))));
    }
    xisotest::ImageWriter writer;
    writer.Build(root);
    if (!writer.Save(path)) {
        std::perror(path.c_str());
        return 1;
    }
    std::printf("%s: %d files of %llu bytes in %d folders\n", path.c_str(), files, static_cast<unsigned long long>(each),
                folders);
    return 0;
}

// As the upload reads: every file visited is opened and read to its end.
struct Reader : XisoWalkVisitor {
    explicit Reader(XisoImage& image) : Image(image) {}
    XisoImage& Image;
    uint64_t Files = 0;
    uint64_t Bytes = 0;
    char Buffer[8192];

    void VisitFile(const std::string&, const XisoListedEntry& file) override
    {
        ++Files;
        if (!Image.OpenFile(std::string(file.NameView())))
            return;
        while (uint32_t got = Image.Read(Buffer, sizeof Buffer))
            Bytes += got;
        Image.CloseFile();
    }
};

int Walk(const std::string& path)
{
    long before = PeakKiB();
    XisoImage image;
    if (!image.Open(path))
        return 1;
    Reader reader(image);
    WalkImage(image, reader);
    std::printf("walk: %llu files, %llu bytes; peak before %ld KiB, after %ld KiB\n",
                static_cast<unsigned long long>(reader.Files), static_cast<unsigned long long>(reader.Bytes), before,
                PeakKiB());
    return 0;
}

int Upload(const std::string& path, const std::string& serverName)
{
    if (std::getenv("TMPDIR") == nullptr && std::filesystem::is_directory("/dev/shm"))
        ::setenv("TMPDIR", "/dev/shm", 1);
    MessageRecorder messages;
    std::unique_ptr<FtpTestServer> server = MakeFtpTestServer(serverName);
    MakeFolders(server->Root() + "/Games");
    imagetest::UploadClient client(*server);
    if (!client.Connect()) {
        std::fprintf(stderr, "cannot connect\n");
        return 1;
    }
    long before = PeakKiB();
    bench::QuietListener listener;
    uint64_t bytes = client.Ftp->UploadImage(server->RemotePath("Games/Game"), path, listener);
    long after = PeakKiB();
    client.Ftp->Disconnect();
    std::filesystem::remove_all(server->Root() + "/Games/Game");
    std::printf("upload to %s: %llu bytes, %zu messages; peak before %ld KiB, after %ld KiB\n", serverName.c_str(),
                static_cast<unsigned long long>(bytes), messages.Texts().size(), before, after);
    for (std::size_t i = 0; i < messages.Texts().size() && i < 5; ++i)
        std::printf("  %s\n", messages.Texts()[i].c_str());
    return messages.Texts().empty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    LargeFileSeeks = true;
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make" && argc > 2)
        return Make(argv[2], argc > 3 ? std::atoi(argv[3]) : 16000, argc > 4 ? std::stoull(argv[4]) : 1024,
                    argc > 5 ? std::atoi(argv[5]) : 1, argc > 6 ? std::stoul(argv[6]) : 2);
    if (mode == "walk" && argc > 2)
        return Walk(argv[2]);
    if (mode == "upload" && argc > 2)
        return Upload(argv[2], argc > 3 ? argv[3] : "proftpd");
    std::fprintf(stderr, "usage: bench_image_memory make IMAGE [FILES] [MIB] [FOLDERS] [NAME] | walk IMAGE | upload IMAGE [SERVER]\n");
    return 2;
}
