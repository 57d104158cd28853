// Uploading an Xbox ISO image: the image's tree becomes a new game
// folder on the Xbox, file by file, the bytes streamed from the image straight
// into the FTP uploads. The steps are those of the folder upload (UploadTree
// and UploadFile), with the image in place of the local folder.
//
// Images may be damaged or hostile. Beyond the Part:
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

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

constexpr uint32_t ChunkSize = 8192;

// A name of the image becomes a remote name (and part of remote paths) only
// when it names one entry inside its folder and can be sent on the control
// connection.
bool IsSafeRemoteName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0\r\n", 5)) == std::string_view::npos;
}

std::string JoinImagePath(const std::string& directory, std::string_view name)
{
    return (directory == "/" ? std::string("/") : directory + "/") + std::string(name);
}

std::string ImageParent(const std::string& directory)
{
    std::size_t slash = directory.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return directory.substr(0, slash);
}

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

// The directory tables of one tree upload: those on the path from the root
// down to the directory in hand, and every table uploaded so far that listed
// something.
struct TableRecord {
    std::vector<uint32_t> Path;
    std::unordered_set<uint32_t> Uploaded;

    bool OnPath(uint32_t table) const { return std::find(Path.begin(), Path.end(), table) != Path.end(); }
};

uint64_t UploadDirectory(XboxFtp& ftp, const std::string& remoteFolder, const std::string& imageDirectory,
                         TransferWindow& window, XisoImage& image, uint64_t count, TableRecord& tables)
{
    // Where the path leads: names resolve to the first directory of their
    // name, so it is the table reached that must not repeat one already
    // uploaded. The check comes before anything is created. When the path
    // cannot be followed (the image closed after a read failure) the folder
    // is still created, empty, without a further message.
    bool entered = image.ChangeDirectory(imageDirectory);
    uint32_t table = image.CurrentTableSector();
    bool hasTable = imageDirectory == "/" || image.CurrentDirectory().HasTable();
    if (entered && hasTable && !tables.Path.empty()) {
        if (tables.OnPath(table)) {
            MessageBox("Skipped a folder that loops back to a folder above it in " + ImageParent(imageDirectory));
            return count;
        }
        if (tables.Uploaded.count(table) != 0) {
            MessageBox("Skipped a folder that repeats another folder of the image in " + ImageParent(imageDirectory));
            return count;
        }
    }

    FtpConnection* connection = ftp.GetConnection();
    if (connection == nullptr || !connection->CreateDirectory(remoteFolder)) {
        MessageBox("Couldn't create directory " + remoteFolder + " on remote disk");
        return count;
    }

    XisoEntryList subdirectories;
    XisoEntryList files;
    if (entered) {
        image.ListSubdirectories(XisoImage::CurrentEntry, subdirectories);
        image.ListFiles(XisoImage::CurrentEntry, files);
    }
    if (!subdirectories.empty() || !files.empty())
        tables.Uploaded.insert(table);

    tables.Path.push_back(table);
    for (const XisoEntry& subdirectory : subdirectories) {
        std::string_view name = subdirectory.NameView();
        if (!IsSafeRemoteName(name)) {
            MessageBox("Skipped a folder with an unsafe name in " + imageDirectory);
            continue;
        }
        count = UploadDirectory(ftp, remoteFolder + "/" + std::string(name), JoinImagePath(imageDirectory, name),
                                window, image, count, tables);
    }
    tables.Path.pop_back();

    // The recursion moved the image's current directory.
    image.ChangeDirectory(imageDirectory);
    if (!connection->SetCurrentDirectory(remoteFolder))
        return count;
    for (const XisoEntry& file : files) {
        if (!IsSafeRemoteName(file.NameView())) {
            MessageBox("Skipped a file with an unsafe name in " + imageDirectory);
            continue;
        }
        std::string name(file.NameView());
        window.ShowTransferFile(name);
        ftp.UploadImageFile(name, name, file.FileSize, window, image);
        count += file.FileSize;
        ShowGameProgress(window, count);
    }
    return count;
}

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
    // The tables above imageDirectory: the root's, then each ancestor's.
    TableRecord tables;
    if (imageDirectory != "/") {
        tables.Path.push_back(image.RootTableSector());
        for (std::size_t slash = imageDirectory.find('/', 1); slash != std::string::npos;
             slash = imageDirectory.find('/', slash + 1)) {
            if (image.ChangeDirectory(imageDirectory.substr(0, slash)))
                tables.Path.push_back(image.CurrentTableSector());
        }
    }
    return UploadDirectory(*this, remoteFolder, imageDirectory, window, image, count, tables);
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
