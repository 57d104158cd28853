// libFuzzer target of the image reader: Open, the image walk of xiso/ as an
// upload makes it (every file it visits opened and read in 8192-byte chunks),
// and the odd calls around it. Crashes, hangs, leaks and runaway
// memory are what it looks for; the invariants below are checked too.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "FuzzImage.h"
#include "platform/fs/LargeFileSeeks.h"
#include "platform/ui/MessageBox.h"
#include "xiso/XisoImage.h"
#include "xiso/XisoWalk.h"

namespace {

using namespace xisofuzz;

// Aborting, rather than returning an error, is what makes libFuzzer treat a broken invariant like
// a crash and keep the input.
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

void CheckEntry(const XisoListedEntry& entry)
{
    Check(entry.Name.size() <= 255, "name length");
}

// Bounds of one input's walk, so that a tree of tables shared many times over
// costs the harness no more than any other input.
struct Budget {
    // The directory and chunk budgets run down over the whole input, while depth is a fixed limit
    // compared with the walker's current depth. 4096 chunks of 8192 bytes allow at most 32 MiB of
    // file data per input.
    int directories = 256;
    int depth = 24;
    long chunks = 4096;
};

// The image walk of xiso/ with a visitor that reads every file it is given
// and checks what it hears.
struct Walker : XisoWalkVisitor {
    explicit Walker(XisoImage& image) : image(image) {}

    XisoImage& image;
    Budget budget;
    int depth = 0;
    std::vector<unsigned char> buffer = std::vector<unsigned char>(8192);
    // Listed adds a directory's files and LeaveDirectory drops them, so the map grows with the
    // open path and not with the whole tree.
    std::map<std::string, XisoListing> filesOf;   // the listed files of the directories being walked

    bool EnterDirectory(const std::string& path, const XisoEntry&) override
    {
        Check(!path.empty() && path[0] == '/', "walk paths are absolute");
        // The count goes down even when depth then refuses the directory. A refusal leaves depth
        // unchanged, so LeaveDirectory must be called only for directories that were entered.
        if (--budget.directories < 0 || depth >= budget.depth)
            return false;
        ++depth;
        return true;
    }

    void Listed(const std::string& path, const XisoListing& subdirs, const XisoListing& files) override
    {
        Check(subdirs.size() + files.size() <= 2 * 65536, "listing size");
        for (const XisoListedEntry& file : files) {
            CheckEntry(file);
            Check(!file.IsDirectory() && !file.Name.empty(), "ListFiles gives files with names");
        }
        for (const XisoListedEntry& dir : subdirs) {
            CheckEntry(dir);
            Check(dir.IsDirectory(), "ListSubdirectories gives directories");
        }
        filesOf[path] = files;
    }

    void VisitFile(const std::string& directory, const XisoListedEntry& file) override
    {
        Check(IsUsableEntryName(file.NameView()), "visited names are usable");
        // OpenFile takes the first file of a name, as the listing has it.
        const XisoListedEntry* first = nullptr;
        // A directory that was never listed gets an empty listing from operator[], so first stays
        // null and the check after the loop fails.
        for (const XisoListedEntry& listed : filesOf[directory]) {
            if (listed.NameView() == file.NameView()) {
                first = &listed;
                break;
            }
        }
        Check(first != nullptr, "visited files are listed");
        // A file that does not open breaks no invariant and leaves nothing to close.
        if (!image.OpenFile(std::string(file.NameView())))
            return;
        Check(!image.OpenFile(std::string(file.NameView())), "second OpenFile");
        XisoImage::DataExtent extent = image.OpenFileData();
        // The size is compared with the first file of the name, not the visited one: with two
        // files "dup" of 5 and 6 bytes, Recorded must be 5 whichever is visited.
        Check(extent.Recorded == first->FileSize, "OpenFile opens the first file of its name");
        Check(extent.Length <= extent.Recorded, "data extent within the recorded size");
        Check(extent.Length == 0 || extent.Offset + extent.Length <= image.ImageFileBytes(),
              "data extent inside the image");
        uint64_t delivered = 0;
        // Reading ends at a read of 0, after 256 chunks (2 MiB) of one file, or when the input's
        // shared chunks run out. A file may therefore be left partly read, which is why delivered
        // is checked only against an upper bound.
        for (int chunk = 0; chunk < 256 && budget.chunks > 0; ++chunk, --budget.chunks) {
            uint32_t n = image.Read(buffer.data(), 8192);
            Check(n <= 8192, "read size");
            delivered += n;
            Check(delivered <= first->FileSize, "read past the file's size");
            if (n == 0)
                break;
        }
        // Needed after an early stop too: a file left open would make the next OpenFile fail, and
        // later files would be skipped silently.
        image.CloseFile();
    }

    void LeaveDirectory(const std::string& path) override
    {
        filesOf.erase(path);
        --depth;
    }

    void Problem(const XisoWalkProblem& problem) override
    {
        Check(!problem.Directory.empty() && problem.Directory[0] == '/', "problem paths are absolute");
        Check(XisoWalkProblemText(problem.Kind) != nullptr, "problem kind");
        if (problem.Kind == XisoWalkProblemKind::RootUnreadable)
            Check(problem.Directory == "/" && problem.Name.empty(), "only the root holds no readable entry");
    }
};

int ImageFile()
{
    // Runs once per process: the sink answers messages with IDOK before any image is opened, and
    // one in-memory file serves every input. If creating it fails, the stored -1 makes each input
    // return early.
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
    // This global outlives an input, so it is set both ways each time.
    LargeFileSeeks = (flags & SmallSeeksFlag) == 0;

    int fd = ImageFile();
    // Cutting to 0 first drops the previous input's bytes, so everything before ImageStart reads
    // as zeros. Without the full disc flag, an input of 2049 bytes gives a file of 65,536 + 2048 =
    // 67,584 bytes.
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::ftruncate(fd, static_cast<off_t>(base + ImageStart + size - 1)) != 0)
        return 0;
    if (size > 1 && ::pwrite(fd, data + 1, size - 1, static_cast<off_t>(base + ImageStart)) != static_cast<ssize_t>(size - 1))
        return 0;

    XisoImage image;
    if (!image.Open("/proc/self/fd/" + std::to_string(fd)))
        return 0;
    Check(image.FileSystemOffset() == base, "file system offset");

    XisoEntry entry;
    // The result is ignored on purpose of the check below: the entry must be well formed whether
    // or not one was read.
    image.ReadEntry(XisoImage::RootEntry, entry);
    CheckEntry(entry);
    XisoEntryList rootFiles;
    image.ListFiles(XisoImage::RootEntry, rootFiles);
    XisoEntryList rootDirs;
    image.ListSubdirectories(XisoImage::RootEntry, rootDirs);
    // This holds in one direction only; a root listing nothing but unusable names is not judged.
    for (const XisoEntryList* listed : {&rootFiles, &rootDirs})
        for (const XisoEntry& e : *listed)
            if (IsUsableEntryName(e.NameView()))
                Check(!image.RootHoldsNoEntry(), "a root that lists a usable name holds a readable entry");

    Walker walker(image);
    WalkImage(image, walker);
    image.CurrentTableProblems();

    // Whether the change succeeds is not checked, only that reading and listing the current
    // directory afterwards still gives a well-formed entry.
    for (const char* odd : {"", "//", "/./..", "/\xFF"}) {
        image.ChangeDirectory(odd);
        image.ReadEntry(XisoImage::CurrentEntry, entry);
        CheckEntry(entry);
        XisoEntryList list;
        image.ListSubdirectories(XisoImage::CurrentEntry, list);
    }
    // VisitFile has closed each file it opened, so this read and the CloseFile after it run
    // without one.
    char byte;
    image.Read(&byte, 1);
    image.CloseFile();
    image.Close();
    return 0;
}
