// libFuzzer target of the image reader: Open, a whole walk as an upload makes
// it (ChangeDirectory, both listings, every file opened and read in 8192-byte
// chunks), and the odd calls around it. Crashes, hangs, leaks and runaway
// memory are what it looks for; the invariants below are checked too.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "FuzzImage.h"
#include "platform/fs/LargeFileSeeks.h"
#include "platform/ui/MessageBox.h"
#include "xiso/XisoImage.h"

namespace {

using namespace xisofuzz;

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

void CheckEntry(const XisoEntry& entry)
{
    Check(entry.NameLength <= 255, "name length");
    for (std::size_t i = entry.NameLength; i < XisoEntry::NameCapacity; ++i)
        Check(entry.Name[i] == 0, "name terminated and zero after");
}

// Bounds of one input's walk, so that a tree of tables shared many times over
// costs the harness no more than any other input.
struct Budget {
    int directories = 256;
    int depth = 24;
    long chunks = 4096;
};

struct Walker {
    XisoImage& image;
    Budget budget;
    std::vector<uint32_t> tablesOnPath;
    std::vector<unsigned char> buffer = std::vector<unsigned char>(8192);

    bool OnPath(uint32_t sector) const
    {
        for (uint32_t s : tablesOnPath)
            if (s == sector)
                return true;
        return false;
    }

    static bool Usable(const XisoEntry& entry)
    {
        std::string_view name = entry.NameView();
        return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
               name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
    }

    void ReadFile(const XisoEntry& file)
    {
        if (!image.OpenFile(std::string(file.NameView())))
            return;
        Check(!image.OpenFile(std::string(file.NameView())), "second OpenFile");
        uint64_t delivered = 0;
        for (int chunk = 0; chunk < 256 && budget.chunks > 0; ++chunk, --budget.chunks) {
            uint32_t n = image.Read(buffer.data(), 8192);
            Check(n <= 8192, "read size");
            delivered += n;
            Check(delivered <= file.FileSize, "read past the file's size");
            if (n == 0)
                break;
        }
        image.CloseFile();
    }

    void Walk(const std::string& path)
    {
        if (--budget.directories < 0 || !image.ChangeDirectory(path))
            return;
        if (!tablesOnPath.empty() && image.CurrentDirectory().HasTable() && OnPath(image.CurrentTableSector()))
            return;
        tablesOnPath.push_back(image.CurrentTableSector());
        XisoEntryList subdirs, files;
        image.ListSubdirectories(XisoImage::CurrentEntry, subdirs);
        image.ListFiles(XisoImage::CurrentEntry, files);
        Check(subdirs.size() + files.size() <= 2 * 65536, "listing size");
        for (const XisoEntry& file : files) {
            CheckEntry(file);
            Check(!file.IsDirectory() && file.NameLength > 0, "ListFiles gives files with names");
            if (!Usable(file))
                continue;
            // OpenFile takes the first file of a name, as the listing has it.
            for (const XisoEntry& first : files) {
                if (first.NameView() == file.NameView()) {
                    ReadFile(first);
                    break;
                }
            }
        }
        for (const XisoEntry& dir : subdirs) {
            CheckEntry(dir);
            Check(dir.IsDirectory(), "ListSubdirectories gives directories");
            if (!Usable(dir) || (dir.HasTable() && OnPath(dir.StartSector)) ||
                static_cast<int>(tablesOnPath.size()) >= budget.depth)
                continue;
            std::size_t depth = tablesOnPath.size();
            Walk((path == "/" ? "/" : path + "/") + std::string(dir.NameView()));
            tablesOnPath.resize(depth);
        }
    }
};

int ImageFile()
{
    static int fd = [] {
        MessageSink quiet = [](const std::string&) { return IDOK; };
        SetMessageSink(quiet);
        return ::memfd_create("xiso-fuzz", MFD_CLOEXEC);
    }();
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t flags = data[0];
    const uint64_t base = (flags & FullDiscFlag) ? FullDiscOffset : 0;
    LargeFileSeeks = (flags & SmallSeeksFlag) == 0;

    int fd = ImageFile();
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::ftruncate(fd, static_cast<off_t>(base + ImageStart + size - 1)) != 0)
        return 0;
    if (size > 1 && ::pwrite(fd, data + 1, size - 1, static_cast<off_t>(base + ImageStart)) != static_cast<ssize_t>(size - 1))
        return 0;

    XisoImage image;
    if (!image.Open("/proc/self/fd/" + std::to_string(fd)))
        return 0;
    Check(image.FileSystemOffset() == base, "file system offset");

    XisoEntry entry;
    image.ReadEntry(XisoImage::RootEntry, entry);
    CheckEntry(entry);
    XisoEntryList rootFiles;
    image.ListFiles(XisoImage::RootEntry, rootFiles);

    Walker walker{image, {}, {}};
    walker.Walk("/");

    for (const char* odd : {"", "//", "/./..", "/\xFF"}) {
        image.ChangeDirectory(odd);
        image.ReadEntry(XisoImage::CurrentEntry, entry);
        CheckEntry(entry);
        XisoEntryList list;
        image.ListSubdirectories(XisoImage::CurrentEntry, list);
    }
    char byte;
    image.Read(&byte, 1);
    image.CloseFile();
    image.Close();
    return 0;
}
