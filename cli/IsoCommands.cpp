/*
 * Lists, extracts and checks the contents of an Xbox image, and answers two questions about an
 * image: its content size and whether an upload should be refused. Extraction and checking hand a
 * visitor to WalkImage, which calls it for folders, files and problems; the visitor then reads
 * file data through the same XisoImage that is being walked. The reader reports some faults
 * straight to CliMessages, so the commands look at the message count as well as at their own
 * results before choosing an exit status.
 */
#include "cli/IsoCommands.h"

#include "cli/CliMessages.h"
#include "cli/ExitStatus.h"
#include "cli/ImageSetText.h"
#include "cli/NameText.h"
#include "cli/ProgressDisplay.h"
#include "copyjob/TransferRate.h"
#include "xiso/XisoImage.h"
#include "xiso/XisoWalk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t ChunkSize = 256 * 1024;

// Brings what the user typed to one form: "" and "///" become "/", and "media/" becomes "/media".
std::string ImageFolder(std::string folder)
{
    if (folder.empty() || folder.front() != '/')
        folder.insert(folder.begin(), '/');
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// The root already ends in a slash, so "/" and "a" give "/a" and not "//a".
std::string JoinImagePath(const std::string& directory, std::string_view name)
{
    return (directory == "/" ? std::string("/") : directory + "/") + std::string(name);
}

nlohmann::json EntryJson(const XisoListedEntry& entry)
{
    bool escaped = false;
    nlohmann::json object;
    object["name"] = JsonName(entry.NameView(), escaped);
    object["size"] = entry.IsDirectory() ? 0 : entry.FileSize;
    object["type"] = entry.IsDirectory() ? "dir" : "file";
    if (escaped)
        object["name_escaped"] = true;
    return object;
}

// Opens the image; what the reader cannot say of a set (the part missing,
// the part that does not fit) is said here.
bool OpenImage(XisoImage& image, const std::string& path, CliMessages& messages)
{
    if (image.Open(path))
        return true;
    const XisoImage::OpenProblem& problem = image.OpeningProblem();
    const std::string given = path.substr(path.rfind('/') + 1);
    // A CannotOpen for the very file the user named is left out here; one for another part of the
    // set is said, since the user never typed that name.
    if (problem.Problem != ImageSourceProblem::None &&
        (problem.Problem != ImageSourceProblem::CannotOpen || problem.Part != given))
        messages.Say(ImageSetProblemText(problem.Problem, problem.Part, problem.Errno));
    return false;
}

// The bad sector a file's reads stopped at, said; false when none.
bool SayReadFault(const XisoImage& image, const std::string& path, CliMessages& messages)
{
    if (!image.FileReadFault() || image.Source() == nullptr)
        return false;
    messages.Say(PrintableName(path) + ": " + SectorFaultText(image.FileReadFault(), *image.Source()));
    return true;
}

std::string ProblemLine(const XisoWalkProblem& problem)
{
    return PrintableName(problem.Path()) + ": " + XisoWalkProblemText(problem.Kind);
}

// Sizes of what a walk will visit, without reading file data; the walk's
// problems are left to the real pass.
struct TreeTotals : XisoWalkVisitor {
    // 64 bits wide, because the sum of the file sizes in an image can pass 4 GiB.
    uint64_t Bytes = 0;
    uint64_t Files = 0;
    void VisitFile(const std::string&, const XisoListedEntry& file) override
    {
        Bytes += file.FileSize;
        ++Files;
    }
};

// The image's tree written below one folder, through descriptors of the
// folders it made or opened itself, each entry by name and never through a
// symbolic link.
class Extractor : public XisoWalkVisitor {
public:
    Extractor(XisoImage& image, int targetFd, ProgressDisplay& progress, std::stop_token stop, CliMessages& messages)
        : Image(image), Progress(progress), Stop(stop), Messages(messages)
    {
        // The bottom of the stack is the target folder, whose descriptor belongs to IsoExtract.
        Folders.push_back({"/", targetFd});
    }
    ~Extractor() override
    {
        // Starts at 1 so as not to close the caller's descriptor. Entries above it are still here
        // when a walk ends without leaving its folders, as it may after a stop.
        for (std::size_t i = 1; i < Folders.size(); ++i)
            ::close(Folders[i].Fd);
    }

    int Failures = 0;
    // Bytes copied from the files before the current one; CopyFile adds its own count to this for
    // the display.
    uint64_t BytesDone = 0;

    bool EnterDirectory(const std::string& path, const XisoEntry& entry) override
    {
        if (path == "/")
            return true;
        const std::string name(entry.NameView());
        int parent = Folders.back().Fd;
        // A folder that exists already is used as it is, so an image can be extracted over an
        // earlier extraction.
        if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST)
            return Refused(path, "cannot create folder");
        // EEXIST may also have meant a file or a symbolic link. O_DIRECTORY and O_NOFOLLOW make
        // the open fail for those, which keeps the extraction from being led out of the target
        // folder.
        int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return Refused(path, "cannot create folder");
        Folders.push_back({path, fd});
        return true;
    }

    void LeaveDirectory(const std::string& path) override
    {
        // The path is compared because a refused folder was never pushed; popping without the test
        // would close its parent and misplace the files that follow.
        if (path != "/" && Folders.size() > 1 && Folders.back().Path == path) {
            ::close(Folders.back().Fd);
            Folders.pop_back();
        }
    }

    void VisitFile(const std::string& directory, const XisoListedEntry& file) override
    {
        const std::string name(file.NameView());
        const std::string path = JoinImagePath(directory, name);
        // If the top of the stack is another folder, this file's own was refused. Going on would
        // write the file into the wrong place. No system call failed here, so errno is not quoted.
        if (Folders.back().Path != directory) {
            Refused(path, "its folder was not created", false);
            return;
        }
        int folder = Folders.back().Fd;
        // An existing file of that name is emptied and overwritten, but a symbolic link in its
        // place makes the open fail.
        int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            Refused(path, "cannot create file");
            return;
        }
        bool whole = CopyFile(name, fd, file.FileSize);
        // Some file systems report a failed write only at close, so its result counts towards the
        // file being whole.
        if (::close(fd) != 0)
            whole = false;
        // A partial file is removed, also after a stop, but a stop is not counted or reported as a
        // failure. A file that was there before has already been emptied and does not come back.
        if (!whole) {
            ::unlinkat(folder, name.c_str(), 0);
            if (!Stop.stop_requested())
                Refused(path, "could not be read or written whole; not kept", false);
        }
    }

    void Problem(const XisoWalkProblem& problem) override
    {
        ++Failures;
        Messages.Say(ProblemLine(problem));
    }

    bool Stopped() override { return Stop.stop_requested(); }

private:
    struct Folder {
        std::string Path;
        int Fd;
    };

    // Returns false so that EnterDirectory can pass it straight on as its refusal. With withReason
    // set, errno must still be that of the failed call, so nothing that could change it may come
    // in between; it is read here before anything is printed.
    bool Refused(const std::string& path, const char* what, bool withReason = true)
    {
        const std::string reason = withReason ? std::string(" (") + std::strerror(errno) + ")" : "";
        ++Failures;
        Messages.Say(PrintableName(path) + ": " + what + reason);
        return false;
    }

    // True only if every byte the directory entry promises was read and written without a stop.
    // Read gives 0 at the end and on failure alike, so comparing copied with size is what tells
    // the two apart.
    bool CopyFile(const std::string& name, int fd, uint64_t size)
    {
        if (!Image.OpenFile(name))
            return false;
        std::vector<char> buffer(ChunkSize);
        uint64_t copied = 0;
        bool written = true;
        while (!Stop.stop_requested()) {
            uint32_t got = Image.Read(buffer.data(), ChunkSize);
            if (got == 0)
                break;
            // write may take less than it is given: if it takes 100000 of 262144 bytes, the next
            // call starts at 100000 with 162144 left. An interrupted call is simply repeated.
            for (uint32_t at = 0; at < got;) {
                ssize_t put = ::write(fd, buffer.data() + at, got - at);
                if (put < 0 && errno == EINTR)
                    continue;
                if (put <= 0) {
                    written = false;
                    break;
                }
                at += static_cast<uint32_t>(put);
            }
            if (!written)
                break;
            copied += got;
            Progress.BytesMoved(BytesDone + copied, Clock::now());
        }
        // Has to come before CloseFile, while the fault of this file's reads can still be asked
        // for. The same file is counted again when VisitFile drops it; IsoExtract only tests
        // whether the count is 0.
        if (SayReadFault(Image, JoinImagePath(Folders.back().Path, name), Messages))
            ++Failures;
        Image.CloseFile();
        // Added for a failed file too, so the progress shown does not jump back when the next one
        // starts.
        BytesDone += copied;
        return written && copied == size && !Stop.stop_requested();
    }

    XisoImage& Image;
    ProgressDisplay& Progress;
    std::stop_token Stop;
    CliMessages& Messages;
    // The chain of open folders from the target down to the one being walked; new files and
    // folders are created relative to the last.
    std::vector<Folder> Folders;
};

// Reads everything and notes every problem.
class Checker : public XisoWalkVisitor {
public:
    Checker(XisoImage& image, std::ostream& out) : Image(image), Out(out) {}

    int Problems = 0;
    uint64_t Folders = 0;
    uint64_t Files = 0;
    // Bytes actually read, which for a damaged image is less than its entries claim.
    uint64_t Bytes = 0;

    bool EnterDirectory(const std::string& path, const XisoEntry&) override
    {
        if (path != "/")
            ++Folders;
        return true;
    }

    void VisitFile(const std::string& directory, const XisoListedEntry& file) override
    {
        ++Files;
        const std::string path = JoinImagePath(directory, file.NameView());
        if (!Image.OpenFile(std::string(file.NameView()))) {
            Note(path + ": cannot be opened");
            return;
        }
        std::vector<char> buffer(ChunkSize);
        uint64_t delivered = 0;
        while (uint32_t got = Image.Read(buffer.data(), ChunkSize))
            delivered += got;
        // The sector fault explains the short read, so remembering the path keeps the size
        // comparison below from reporting the same damage twice.
        if (Image.FileReadFault() && Image.Source() != nullptr) {
            Note(path + ": " + SectorFaultText(Image.FileReadFault(), *Image.Source()));
            ShortReported = path;
        }
        Image.CloseFile();
        Bytes += delivered;
        // Catches a file that ends early without a sector fault, as in "reads 4096 of 10000
        // bytes".
        if (delivered != file.FileSize && ShortReported != path)
            Note(path + ": reads " + std::to_string(delivered) + " of " + std::to_string(file.FileSize) + " bytes");
    }

    void Problem(const XisoWalkProblem& problem) override
    {
        // The walk has already said that this entry's data run past the end, so a short read of
        // the same path adds no second problem.
        if (problem.Kind == XisoWalkProblemKind::DataPastEnd)
            ShortReported = problem.Path();
        Note(ProblemLine(problem));
    }

private:
    // Findings go to out, as they are the result of the check, and not to the messages; IsoCheck
    // relies on this when it adds the two counts.
    void Note(const std::string& line)
    {
        ++Problems;
        Out << PrintableName(line) << "\n";
    }

    XisoImage& Image;
    std::ostream& Out;
    std::string ShortReported;
};

} // namespace

// An image that cannot be opened gives 0, the same as one whose files are all empty, so 0 does not
// tell the caller which it was.
uint64_t ImageContentBytes(const std::string& imagePath)
{
    XisoImage image;
    if (!image.Open(imagePath))
        return 0;
    TreeTotals totals;
    WalkImage(image, totals);
    return totals.Bytes;
}

std::string ImageUploadRefusal(const std::string& imagePath)
{
    XisoImage image;
    // An image that cannot be opened gives "" as well, so an empty answer means no objection from
    // this test, not that the image is readable.
    if (!image.Open(imagePath) || !image.RootHoldsNoEntry())
        return {};
    return "its root folder holds no readable entry (a damaged or unfinished image); not copied";
}

int IsoList(const std::string& imagePath, const std::string& folder, bool json, std::ostream& out,
            CliMessages& messages)
{
    messages.SetSubject(imagePath);
    XisoImage image;
    if (!OpenImage(image, imagePath, messages))
        return ExitItemFailed;
    const std::string path = ImageFolder(folder);
    if (!image.ChangeDirectory(path)) {
        messages.Say("no folder " + path + " in the image");
        return ExitItemFailed;
    }
    XisoListing subdirectories, files;
    image.ListSubdirectories(XisoImage::CurrentEntry, subdirectories);
    image.ListFiles(XisoImage::CurrentEntry, files);
    if (json) {
        nlohmann::json list = nlohmann::json::array();
        // Folders come before files, in the JSON and in the plain listing alike.
        for (const XisoListing* entries : {&subdirectories, &files})
            for (const XisoListedEntry& entry : *entries)
                list.push_back(EntryJson(entry));
        out << list.dump(2) << "\n";
    } else {
        char size[32];
        for (const XisoListedEntry& entry : subdirectories)
            out << "       <dir>  " << PrintableName(entry.NameView()) << "\n";
        for (const XisoListedEntry& entry : files) {
            // Twelve columns, the width of the "<dir>" text above with its leading spaces, so the
            // names line up.
            std::snprintf(size, sizeof size, "%12u", entry.FileSize);
            out << size << "  " << PrintableName(entry.NameView()) << "\n";
        }
    }
    // The listing calls hand back no result that is looked at, so a message is what turns the
    // status into a failure. What could be listed has been written by then.
    return messages.Count() == 0 ? ExitDone : ExitItemFailed;
}

int IsoExtract(const std::string& imagePath, const std::string& targetDir, ProgressDisplay& progress,
               std::stop_token stop, CliMessages& messages)
{
    messages.SetSubject(imagePath);
    XisoImage image;
    if (!OpenImage(image, imagePath, messages))
        return ExitItemFailed;
    if (::mkdir(targetDir.c_str(), 0777) != 0 && errno != EEXIST) {
        messages.Say("cannot create " + targetDir + ": " + std::strerror(errno));
        return ExitItemFailed;
    }
    // mkdir accepted any existing name; O_DIRECTORY is what refuses a plain file here. Unlike the
    // entries below it, the target itself may be a symbolic link.
    int target = ::open(targetDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (target < 0) {
        messages.Say("cannot open " + targetDir + ": " + std::strerror(errno));
        return ExitItemFailed;
    }
    // A first walk just for the sizes, since the display needs the total before any data move.
    TreeTotals totals;
    WalkImage(image, totals);
    // Taken after the sizing walk, so that messages raised there are not held against the
    // extraction.
    const int before = messages.Count();
    progress.JobStarted(1, totals.Bytes, Clock::now());
    std::string base = imagePath.substr(imagePath.rfind('/') + 1);
    progress.GameStarted(base, totals.Bytes, Clock::now());
    Extractor extractor(image, target, progress, stop, messages);
    messages.SetBeforeMessage([&progress] { progress.BreakLine(); });
    WalkImage(image, extractor);
    messages.SetBeforeMessage({});
    // Three signs are needed: the extractor's own count, messages that came from the reader
    // without passing through it, and a stop, which neither of them records.
    const bool whole = extractor.Failures == 0 && messages.Count() == before && !stop.stop_requested();
    progress.GameFinished(whole, Clock::now());
    progress.JobFinished(Clock::now());
    ::close(target);
    // A stop decides the status even if some entries had failed before it.
    if (stop.stop_requested())
        return ExitInterrupted;
    return whole ? ExitDone : ExitItemFailed;
}

int IsoCheck(const std::string& imagePath, std::ostream& out, CliMessages& messages)
{
    messages.SetSubject(imagePath);
    XisoImage image;
    if (!OpenImage(image, imagePath, messages))
        return ExitItemFailed;
    const int before = messages.Count();
    Checker checker(image, out);
    WalkImage(image, checker);
    // The checker writes its findings to out, so what the messages gained during the walk came
    // from elsewhere and nothing is counted twice: 2 findings and 1 message make "3 problems".
    const int readFailures = messages.Count() - before;  // "Bad Read", "Couldn't seek"
    const int problems = checker.Problems + readFailures;
    out << PrintableName(imagePath) << ": ";
    if (problems == 0)
        out << "sound, ";
    else
        out << problems << (problems == 1 ? " problem, " : " problems, ");
    out << checker.Folders << (checker.Folders == 1 ? " folder, " : " folders, ") << checker.Files
        << (checker.Files == 1 ? " file, " : " files, ") << ByteCountText(checker.Bytes) << "\n";
    return problems == 0 ? ExitDone : ExitItemFailed;
}
