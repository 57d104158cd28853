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

#include "ftp/FileTransfer.h"
#include "ftp/XboxFtp.h"
#include "xiso/XisoImage.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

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

std::string CopyFailure(const std::string& name, uint32_t error)
{
    return "Couldn't copy file " + name + " " + std::to_string(error);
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
                         TransferListener& listener, XisoImage& image, uint64_t count, TableRecord& tables)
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
            listener.Problem(imageDirectory, "Skipped a folder that loops back to a folder above it in " +
                                                 ImageParent(imageDirectory));
            return count;
        }
        if (tables.Uploaded.count(table) != 0) {
            listener.Problem(imageDirectory, "Skipped a folder that repeats another folder of the image in " +
                                                 ImageParent(imageDirectory));
            return count;
        }
    }

    FtpConnection* connection = ftp.GetConnection();
    if (connection == nullptr || !connection->CreateDirectory(remoteFolder)) {
        listener.Problem(imageDirectory, "Couldn't create directory " + remoteFolder + " on remote disk");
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
    listener.FilesFound(files.size());

    tables.Path.push_back(table);
    for (const XisoEntry& subdirectory : subdirectories) {
        if (listener.StopToken().stop_requested())
            break;
        std::string_view name = subdirectory.NameView();
        if (!IsSafeRemoteName(name)) {
            listener.Problem(imageDirectory, "Skipped a folder with an unsafe name in " + imageDirectory);
            continue;
        }
        count = UploadDirectory(ftp, remoteFolder + "/" + std::string(name), JoinImagePath(imageDirectory, name),
                                listener, image, count, tables);
    }
    tables.Path.pop_back();

    // The recursion moved the image's current directory.
    image.ChangeDirectory(imageDirectory);
    if (!connection->SetCurrentDirectory(remoteFolder))
        return count;
    for (const XisoEntry& file : files) {
        if (listener.StopToken().stop_requested())
            break;
        if (!IsSafeRemoteName(file.NameView())) {
            listener.Problem(imageDirectory, "Skipped a file with an unsafe name in " + imageDirectory);
            continue;
        }
        std::string name(file.NameView());
        ftp.UploadImageFile(name, name, file.FileSize, listener, image);
        count += file.FileSize;
    }
    return count;
}

} // namespace

uint64_t XboxFtp::UploadImage(const std::string& remoteFolder, const std::string& imagePath,
                              TransferListener& listener)
{
    XisoImage image;
    if (!image.Open(imagePath)) {
        listener.Problem("", "Either bad iso or file does not exist");
        return 0;
    }
    uint64_t count = UploadImageTree(remoteFolder, "/", listener, image, 0);
    image.Close();
    return count;
}

uint64_t XboxFtp::UploadImageTree(const std::string& remoteFolder, const std::string& imageDirectory,
                                  TransferListener& listener, XisoImage& image, uint64_t count)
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
    return UploadDirectory(*this, remoteFolder, imageDirectory, listener, image, count, tables);
}

// One file of the image's current directory, streamed from the image. A file
// the image does not hold leaves the remote file empty, without a message; a
// failure part way takes the partial remote file back.
bool XboxFtp::UploadImageFile(const std::string& imageName, const std::string& remoteName, uint64_t size,
                              TransferListener& listener, XisoImage& image)
{
    FunctionSource source([&] { return image.OpenFile(imageName); },
                          [&](void* buffer, std::size_t count) {
                              return static_cast<long>(image.Read(buffer, static_cast<uint32_t>(
                                                                              std::min<std::size_t>(count, UINT32_MAX))));
                          },
                          [&] { image.CloseFile(); });
    return TransferOne(TransferFileInfo{imageName, "", size, TransferDirection::Upload}, remoteName, source, listener,
                       [&](const FileTransferResult& result) -> std::string {
                           switch (result.Status) {
                           case FileTransferStatus::RemoteRefused:
                               return CopyFailure(imageName, result.Error);
                           case FileTransferStatus::Failed:
                               return CopyFailure(imageName, result.Error) + ": " + result.Reason;
                           default:
                               return std::string();
                           }
                       });
}

uint64_t XboxFtp::UploadImage(const std::string& remoteFolder, const std::string& imagePath, TransferWindow& window)
{
    WindowTransferListener listener(window, 0, true);
    return UploadImage(remoteFolder, imagePath, listener);
}

uint64_t XboxFtp::UploadImageTree(const std::string& remoteFolder, const std::string& imageDirectory,
                                  TransferWindow& window, XisoImage& image, uint64_t count)
{
    WindowTransferListener listener(window, count, true);
    return UploadImageTree(remoteFolder, imageDirectory, listener, image, count);
}

bool XboxFtp::UploadImageFile(const std::string& imageName, const std::string& remoteName, uint64_t size,
                              TransferWindow& window, XisoImage& image)
{
    WindowTransferListener listener(window, 0, true);
    return UploadImageFile(imageName, remoteName, size, listener, image);
}
