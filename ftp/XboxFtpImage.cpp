// Uploading an Xbox ISO image: the image's tree becomes a new game
// folder on the Xbox, file by file, the bytes streamed from the image straight
// into the FTP uploads. The steps are those of the folder upload (UploadTree
// and UploadFile), with the image in place of the local folder.
//
// Images may be damaged or hostile. The tree is walked by the image walk of
// xiso/XisoWalk.h, whose rules this upload keeps and whose skips it shows:
// - A name that cannot name one entry of a remote folder (empty, "." or "..",
//   holding "/", "\", NUL, CR or LF) never becomes part of a remote path: the
//   entry is skipped with a message.
// - A directory whose table is already on the path above it (a loop) is not
//   entered; neither is one whose table was uploaded already elsewhere in the
//   image (directories sharing a table, which would multiply the upload with
//   every level). Empty tables (nothing listed) do not count as uploaded, so
//   empty directories sharing a filler sector are all created.
// - An image whose root table holds no readable entry is refused before
//   anything is made on the Xbox.
// - A write or close that fails part way through a file is told to the
//   listener, takes the partial remote file back
//   (as the folder upload does) and goes on with the next file. No exception
//   leaves these operations.

#include "ftp/EntryName.h"
#include "ftp/FileTransfer.h"
#include "ftp/XboxFtp.h"
#include "platform/fs/LargeFileSeeks.h"
#include "xiso/XisoImage.h"
#include "xiso/XisoWalk.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>

namespace {

std::string CopyFailure(const std::string& name, uint32_t error)
{
    return "Couldn't copy file " + CutName(name) + " " + std::to_string(error);
}

// The tree upload as a visitor of the image walk, which decides what is
// entered and visited; this side makes the remote folders, sends the files
// and tells its listener what was skipped. Problems the walk steps around that
// leave nothing out (a cut name, a link outside its table) go unsaid, as the
// reader shows its own messages for what it cannot read.
class TreeUpload : public XisoWalkVisitor {
public:
    TreeUpload(XboxFtp& ftp, const std::string& remoteFolder, const std::string& imageDirectory,
               TransferListener& listener, XisoImage& image, uint64_t count)
        : Count(count), Ftp(ftp), RemoteFolder(remoteFolder), Start(imageDirectory), Listener(listener), Image(image)
    {
    }

    // Bytes of every file attempted, whatever the outcome.
    uint64_t Count;

    bool EnterDirectory(const std::string& path, const XisoEntry&) override
    {
        FtpConnection* connection = Ftp.GetConnection();
        std::string remote = RemoteFor(path);
        if (connection == nullptr ||
            (!connection->CreateDirectory(remote) &&
             !(Listener.Completing() && connection->SetCurrentDirectory(remote)))) {
            Listener.Problem(path, "Couldn't create directory " + CutPathNames(remote) + " on remote disk", "");
            return false;
        }
        return true;
    }

    bool EnterFiles(const std::string& path) override
    {
        FtpConnection* connection = Ftp.GetConnection();
        if (connection == nullptr || !connection->SetCurrentDirectory(RemoteFor(path)))
            return false;
        There.clear();
        if (Listener.Completing())
            There = RemoteFileSizes(*connection);
        return true;
    }

    void Listed(const std::string&, const XisoListing&, const XisoListing& files) override
    {
        Listener.FilesFound(files.size());
    }

    void VisitFile(const std::string&, const XisoListedEntry& file) override
    {
        std::string name(file.NameView());
        const auto found = There.find(name);
        Ftp.UploadImageFile(name, name, file.FileSize, Listener, Image,
                            found == There.end() ? std::nullopt : std::optional<uint64_t>(found->second));
        Count += file.FileSize;
    }

    bool Stopped() override { return Listener.StopToken().stop_requested(); }

    void Problem(const XisoWalkProblem& problem) override
    {
        switch (problem.Kind) {
        case XisoWalkProblemKind::Loop:
            Listener.Problem(problem.Path(), "Skipped a folder that loops back to a folder above it in " +
                                                 CutPathNames(problem.Directory), "");
            break;
        case XisoWalkProblemKind::Repeat:
            Listener.Problem(problem.Path(), "Skipped a folder that repeats another folder of the image in " +
                                                 CutPathNames(problem.Directory), "");
            break;
        case XisoWalkProblemKind::UnsafeName:
            Listener.Problem(problem.Directory, std::string(problem.EntryIsDirectory ? "Skipped a folder"
                                                                                     : "Skipped a file") +
                                                    " with an unsafe name in " + CutPathNames(problem.Directory), "");
            break;
        default:
            break;
        }
    }

private:
    // The remote folder of an image directory at or below Start; names on
    // the way are usable ones, so the image path maps one to one.
    std::string RemoteFor(const std::string& path) const
    {
        if (path == Start)
            return RemoteFolder;
        return RemoteFolder + path.substr(Start == "/" ? 0 : Start.size());
    }

    XboxFtp& Ftp;
    std::string RemoteFolder;
    std::string Start;
    TransferListener& Listener;
    XisoImage& Image;
    std::map<std::string, uint64_t> There;  // the remote folder's files, when completing
};

} // namespace

uint64_t XboxFtp::UploadImage(const std::string& remoteFolder, const std::string& imagePath,
                              TransferListener& listener)
{
    XisoImage image;
    if (!image.Open(imagePath)) {
        // A set's missing part is named as the reason.
        const XisoImage::OpenProblem& problem = image.OpeningProblem();
        listener.Problem("", "Either bad iso or file does not exist",
                         problem.Problem == ImageSourceProblem::MissingPart ? "missing part " + problem.Part : "");
        return 0;
    }
    // A root with nothing readable in it (an image whose writer died) would
    // arrive as an empty game folder that checks as whole: nothing is made.
    if (image.RootHoldsNoEntry()) {
        listener.Problem("", "The iso's root folder holds no readable entry: nothing copied", "");
        return 0;
    }
    uint64_t count = UploadImageTree(remoteFolder, "/", listener, image, 0);
    image.Close();
    return count;
}

uint64_t XboxFtp::UploadImageTree(const std::string& remoteFolder, const std::string& imageDirectory,
                                  TransferListener& listener, XisoImage& image, uint64_t count)
{
    TreeUpload upload(*this, remoteFolder, imageDirectory, listener, image, count);
    WalkImage(image, upload, imageDirectory);
    return upload.Count;
}

namespace {

// One file of the image's current directory as the source of a transfer:
// read through the reader, and offered as the range of the image's
// descriptor that holds its data where it lies as it is in one plain file.
// A compressed image's data are decoded by the reader, so they go through
// Read; a sector that cannot be read fails the file (a bad read of it).
class ImageFileSource : public LocalEnd {
public:
    ImageFileSource(XisoImage& image, const std::string& name) : Image(image), Name(name) {}

    bool Open() override { return Image.OpenFile(Name); }
    bool CanResume() const override { return true; }
    bool OpenAt(uint64_t offset) override
    {
        if (!Image.OpenFile(Name))
            return false;
        if (Image.OpenFileData().Length >= offset && Image.AdvanceOpenFile(offset) == offset)
            return true;
        Image.CloseFile();
        return false;
    }
    long Read(void* buffer, std::size_t size) override
    {
        const uint32_t got = Image.Read(buffer, static_cast<uint32_t>(std::min<std::size_t>(size, 1u << 30)));
        if (got == 0 && Image.FileReadFault())
            return -1;
        return static_cast<long>(got);
    }
    std::string Failure() const override
    {
        const SectorFault& fault = Image.FileReadFault();
        if (!fault || Image.Source() == nullptr)
            return {};
        const std::vector<ImageSourcePart>& parts = Image.Source()->Parts();
        const std::string part = fault.Part < parts.size() ? parts[fault.Part].Path : std::string();
        return "Bad Read of sector " + std::to_string(fault.Sector) + " in " + part.substr(part.rfind('/') + 1);
    }
    bool Close() override
    {
        Image.CloseFile();
        return true;
    }
    std::optional<DescriptorRange> Descriptor() const override
    {
        const XisoImage::DataExtent data = Image.OpenFileData();
        // Without 64-bit offsets, data reaching past 2 GiB are the reader's
        // to fail on ("Couldn't seek"): read them through it.
        if (!LargeFileSeeks && data.Offset + data.Length >= 0x7FFFFFFFull)
            return std::nullopt;
        const std::optional<XisoImage::PlainRange> range = Image.OpenFilePlainRange();
        if (!range)
            return std::nullopt;
        return DescriptorRange{range->Fd, range->Offset, range->Length};
    }
    void Sent(uint64_t bytes) override { Image.AdvanceOpenFile(bytes); }

private:
    XisoImage& Image;
    std::string Name;
};

} // namespace

// A file the image does not hold leaves the remote file empty, without a
// message; a failure part way takes the partial remote file back.
bool XboxFtp::UploadImageFile(const std::string& imageName, const std::string& remoteName, uint64_t size,
                              TransferListener& listener, XisoImage& image, std::optional<uint64_t> atDestination)
{
    ImageFileSource source(image, imageName);
    return TransferOne(TransferFileInfo{imageName, "", size, TransferDirection::Upload}, remoteName, source, listener,
                       [&](const FileTransferResult& result) -> std::string {
                           switch (result.Status) {
                           case FileTransferStatus::RemoteRefused:
                           case FileTransferStatus::Failed:
                               return CopyFailure(imageName, result.Error) +
                                      (result.Reason.empty() ? std::string() : ": " + CutServerText(result.Reason));
                           default:
                               return std::string();
                           }
                       },
                       atDestination);
}
