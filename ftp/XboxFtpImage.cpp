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
// - A write or close that fails part way through a file shows a message, takes
//   the partial remote file back (as the folder upload does) and goes on with
//   the next file. No exception leaves these operations.

#include "ftp/XboxFtp.h"
#include "platform/inet/InternetException.h"
#include "platform/inet/InternetFile.h"
#include "platform/ui/MessageBox.h"
#include "xiso/XisoImage.h"
#include "xiso/XisoWalk.h"

#include <array>
#include <string>

namespace {

constexpr uint32_t ChunkSize = 8192;

// Closes a remote file whose transfer is over or given up; never throws.
void CloseQuietly(InternetFile& remote)
{
    try {
        remote.Close();
    } catch (const InternetException&) {
    }
}

std::string CopyFailure(const std::string& name, uint32_t error)
{
    return "Couldn't copy file " + name + " " + std::to_string(error);
}

void ShowGameProgress(TransferWindow& window, uint64_t count)
{
    window.TransferGameBar().SetPos(GameBarUnits(count));
    window.RefreshTransferTexts();
}

// The tree upload as a visitor of the image walk, which decides what is
// entered and visited; this side makes the remote folders, sends the files
// and tells the user what was skipped. Problems the walk steps around that
// leave nothing out (a cut name, a link outside its table) go unsaid, as the
// reader shows its own messages for what it cannot read.
class TreeUpload : public XisoWalkVisitor {
public:
    TreeUpload(XboxFtp& ftp, const std::string& remoteFolder, const std::string& imageDirectory,
               TransferWindow& window, XisoImage& image, uint64_t count)
        : Count(count), Ftp(ftp), RemoteFolder(remoteFolder), Start(imageDirectory), Window(window), Image(image)
    {
    }

    // Bytes of every file attempted, whatever the outcome.
    uint64_t Count;

    bool EnterDirectory(const std::string& path, const XisoEntry&) override
    {
        FtpConnection* connection = Ftp.GetConnection();
        std::string remote = RemoteFor(path);
        if (connection == nullptr || !connection->CreateDirectory(remote)) {
            MessageBox("Couldn't create directory " + remote + " on remote disk");
            return false;
        }
        return true;
    }

    bool EnterFiles(const std::string& path) override
    {
        FtpConnection* connection = Ftp.GetConnection();
        return connection != nullptr && connection->SetCurrentDirectory(RemoteFor(path));
    }

    void VisitFile(const std::string&, const XisoEntry& file) override
    {
        std::string name(file.NameView());
        Window.ShowTransferFile(name);
        Ftp.UploadImageFile(name, name, file.FileSize, Window, Image);
        Count += file.FileSize;
        ShowGameProgress(Window, Count);
    }

    void Problem(const XisoWalkProblem& problem) override
    {
        switch (problem.Kind) {
        case XisoWalkProblemKind::Loop:
            MessageBox("Skipped a folder that loops back to a folder above it in " + problem.Directory);
            break;
        case XisoWalkProblemKind::Repeat:
            MessageBox("Skipped a folder that repeats another folder of the image in " + problem.Directory);
            break;
        case XisoWalkProblemKind::UnsafeName:
            MessageBox(std::string(problem.EntryIsDirectory ? "Skipped a folder" : "Skipped a file") +
                       " with an unsafe name in " + problem.Directory);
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
    TransferWindow& Window;
    XisoImage& Image;
};

} // namespace

uint64_t XboxFtp::UploadImage(const std::string& remoteFolder, const std::string& imagePath, TransferWindow& window)
{
    XisoImage image;
    if (!image.Open(imagePath)) {
        MessageBox("Either bad iso or file does not exist");
        return 0;
    }
    uint64_t count = UploadImageTree(remoteFolder, "/", window, image, 0);
    image.Close();
    return count;
}

uint64_t XboxFtp::UploadImageTree(const std::string& remoteFolder, const std::string& imageDirectory,
                                  TransferWindow& window, XisoImage& image, uint64_t count)
{
    TreeUpload upload(*this, remoteFolder, imageDirectory, window, image, count);
    WalkImage(image, upload, imageDirectory);
    return upload.Count;
}

bool XboxFtp::UploadImageFile(const std::string& imageName, const std::string& remoteName, uint64_t size,
                              TransferWindow& window, XisoImage& image)
{
    if (!Connection)
        return false;
    std::unique_ptr<InternetFile> remote;
    try {
        remote = Connection->OpenFile(remoteName, FtpAccess::Write);
    } catch (const InternetException& error) {
        MessageBox(CopyFailure(imageName, error.m_dwError));
        return false;
    }
    if (!remote)
        return false;
    if (!image.OpenFile(imageName)) {
        // The Part keeps the remote file, empty.
        CloseQuietly(*remote);
        return false;
    }
    ProgressBar& bar = window.TransferFileBar();
    bar.SetRange32(0, FileBarBlocks(size));
    bar.SetStep(1);

    std::array<char, ChunkSize> buffer;
    try {
        for (;;) {
            uint32_t got = image.Read(buffer.data(), ChunkSize);
            if (got > 0)
                remote->Write(buffer.data(), got);
            bar.StepIt();
            if (got == 0)
                break;
        }
        bar.SetPos(0);
        remote->Close();
    } catch (const InternetException& error) {
        // The connection dropped or the server refused the data (its disk
        // full): the file is given up, the next one goes on.
        bar.SetPos(0);
        CloseQuietly(*remote);
        image.CloseFile();
        // The server takes any closed upload for a whole file: take back
        // one that is not, while the connection still allows it.
        if (Connection->IsUsable())
            Connection->Remove(remoteName);
        MessageBox(CopyFailure(imageName, error.m_dwError) + ": " + error.GetErrorMessage());
        return false;
    }
    image.CloseFile();
    return true;
}
