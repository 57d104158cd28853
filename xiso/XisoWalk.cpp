#include "xiso/XisoWalk.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "xiso/XisoImage.h"

const char* XisoWalkProblemText(XisoWalkProblemKind kind)
{
    switch (kind) {
    case XisoWalkProblemKind::Loop:
        return "loops back to a folder above it";
    case XisoWalkProblemKind::Repeat:
        return "repeats another folder of the image";
    case XisoWalkProblemKind::LinkLoop:
        return "links back to an entry already read";
    case XisoWalkProblemKind::LinkOutsideTable:
        return "links outside its directory table";
    case XisoWalkProblemKind::EntryPastEnd:
        return "lies past the end of the image";
    case XisoWalkProblemKind::DataPastEnd:
        return "has data past the end of the image";
    case XisoWalkProblemKind::UnsafeName:
        return "has an unsafe name";
    case XisoWalkProblemKind::CutName:
        return "has a cut name";
    case XisoWalkProblemKind::RootOutside:
        return "root directory lies outside the image";
    case XisoWalkProblemKind::RootUnreadable:
        return "root directory holds no readable entry";
    }
    return "is damaged";
}

std::string XisoWalkProblem::Path() const
{
    if (Name.empty())
        return Directory;
    return (Directory == "/" ? "/" : Directory + "/") + Name;
}

bool IsUsableEntryName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0\r\n", 5)) == std::string_view::npos;
}

namespace {

constexpr uint64_t SectorBytes = 2048;

std::string JoinImagePath(const std::string& directory, std::string_view name)
{
    return (directory == "/" ? std::string("/") : directory + "/") + std::string(name);
}

// The directory part and the last name of a path below the root.
std::pair<std::string, std::string> SplitImagePath(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || path == "/")
        return {"/", ""};
    return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

// A table from `sector` of `size` bytes, against the file system's bytes:
// whether it starts past the end, and whether it runs past it.
bool TableStartsPastEnd(uint32_t sector, uint64_t fileSystemBytes)
{
    return sector * SectorBytes >= fileSystemBytes;
}
bool TableRunsPastEnd(uint32_t sector, uint32_t size, uint64_t fileSystemBytes)
{
    return sector * SectorBytes + size > fileSystemBytes;
}

// The tables of one walk: those on the path from the start down to the
// directory in hand, and every table walked so far that listed something.
class TreeWalk {
public:
    TreeWalk(XisoImage& image, XisoWalkVisitor& visitor) : Image(image), Visitor(visitor) {}

    void Run(const std::string& start)
    {
        if (start != "/") {
            Path.push_back(Image.RootTableSector());
            for (std::size_t slash = start.find('/', 1); slash != std::string::npos;
                 slash = start.find('/', slash + 1)) {
                if (Image.ChangeDirectory(start.substr(0, slash)))
                    Path.push_back(Image.CurrentTableSector());
            }
        }
        Directory(start);
    }

private:
    void Report(XisoWalkProblemKind kind, std::string directory, std::string name, bool isDirectory)
    {
        Visitor.Problem({kind, std::move(directory), std::move(name), isDirectory});
    }

    // Problems of the directory's own table: where it lies, and what its walk
    // stepped around.
    void ReportTable(const std::string& path, bool isRoot)
    {
        const XisoEntry& current = Image.CurrentDirectory();
        const uint64_t bytes = Image.FileSystemBytes();
        if (isRoot) {
            if (TableStartsPastEnd(current.StartSector, bytes))
                Report(XisoWalkProblemKind::RootOutside, "/", "", false);
            else if (TableRunsPastEnd(current.StartSector, current.FileSize, bytes))
                Report(XisoWalkProblemKind::EntryPastEnd, "/", "", true);
        } else if (current.HasTable() && TableRunsPastEnd(current.StartSector, current.FileSize, bytes)) {
            auto [parent, name] = SplitImagePath(path);
            Report(XisoWalkProblemKind::EntryPastEnd, parent, name, true);
        }
        for (XisoTableProblem& problem : Image.CurrentTableProblems())
            Report(problem.Kind, path, std::move(problem.Name), problem.EntryIsDirectory);
        // What is left when every entry of the root was stepped around or
        // none was ever written (a root outside the image says so already).
        if (isRoot && !TableStartsPastEnd(current.StartSector, bytes) && Image.RootHoldsNoEntry())
            Report(XisoWalkProblemKind::RootUnreadable, "/", "", false);
    }

    void Directory(const std::string& path)
    {
        if (Visitor.Stopped())
            return;
        // Where the path leads: names resolve to the first directory of their
        // name, so it is the table reached that must not be on the path or
        // walked before. When the path cannot be followed (the image closed
        // after a read failure) the directory is still visited, empty.
        bool entered = Image.ChangeDirectory(path);
        uint32_t table = Image.CurrentTableSector();
        bool isRoot = Path.empty() && path == "/";
        bool hasTable = path == "/" || Image.CurrentDirectory().HasTable();
        if (entered && hasTable && !Path.empty()) {
            if (std::find(Path.begin(), Path.end(), table) != Path.end()) {
                auto [parent, name] = SplitImagePath(path);
                Report(XisoWalkProblemKind::Loop, parent, name, true);
                return;
            }
            if (Walked.count(table) != 0) {
                auto [parent, name] = SplitImagePath(path);
                Report(XisoWalkProblemKind::Repeat, parent, name, true);
                return;
            }
        }
        if (!Visitor.EnterDirectory(path, Image.CurrentDirectory()))
            return;

        XisoListing subdirectories;
        XisoListing files;
        if (entered) {
            Image.ListSubdirectories(XisoImage::CurrentEntry, subdirectories);
            Image.ListFiles(XisoImage::CurrentEntry, files);
            ReportTable(path, isRoot);
        }
        if (!subdirectories.empty() || !files.empty())
            Walked.insert(table);
        Visitor.Listed(path, subdirectories, files);

        Path.push_back(table);
        for (const XisoListedEntry& subdirectory : subdirectories) {
            std::string_view name = subdirectory.NameView();
            if (!IsUsableEntryName(name)) {
                Report(XisoWalkProblemKind::UnsafeName, path, std::string(name), true);
                continue;
            }
            Directory(JoinImagePath(path, name));
        }
        Path.pop_back();

        // The walk below moved the image's current directory.
        Image.ChangeDirectory(path);
        if (!Visitor.Stopped() && Visitor.EnterFiles(path)) {
            const uint64_t bytes = Image.FileSystemBytes();
            for (const XisoListedEntry& file : files) {
                if (Visitor.Stopped())
                    break;
                if (!IsUsableEntryName(file.NameView())) {
                    Report(XisoWalkProblemKind::UnsafeName, path, std::string(file.NameView()), false);
                    continue;
                }
                if (file.FileSize != 0 && TableRunsPastEnd(file.StartSector, file.FileSize, bytes))
                    Report(XisoWalkProblemKind::DataPastEnd, path, std::string(file.NameView()), false);
                Visitor.VisitFile(path, file);
            }
        }
        Visitor.LeaveDirectory(path);
    }

    XisoImage& Image;
    XisoWalkVisitor& Visitor;
    std::vector<uint32_t> Path;
    std::unordered_set<uint32_t> Walked;
};

} // namespace

void WalkImage(XisoImage& image, XisoWalkVisitor& visitor, const std::string& start)
{
    TreeWalk(image, visitor).Run(start);
}
