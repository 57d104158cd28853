// Recursive copies of game folders between the Xbox and the local disk.
//
// An upload sends what the walk of a local game (localdisk/LocalGameWalk.h)
// yields, and tells the listener each entry the walk leaves out. A download
// creates and opens every folder and file of the game relative to the
// descriptor of its parent folder and never through a link: an existing
// link, or something else where a folder or file of the game belongs, is a
// problem of the game, and nothing is written through it. Only the game's own
// folder (the target) is looked up by its path, links and all, as a games
// folder spread over disks needs.

#include "ftp/EntryName.h"
#include "ftp/FileTransfer.h"
#include "ftp/XboxFtp.h"
#include "localdisk/LocalGameWalk.h"
#include "platform/fs/CurrentDirectory.h"
#include "platform/fs/LocalPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace {

std::string SkippedName(const std::string& name, const std::string& remoteFolder)
{
    return "Skipped \"" + CutName(name) + "\" in " + CutPathNames(remoteFolder) + ": not a valid local file name";
}

// A folder of a download that was there when the copy began.
std::string Vanished(const std::string& remoteFolder)
{
    return "Folder " + CutPathNames(remoteFolder) + " is no longer on the Xbox (deleted or renamed during the copy)";
}

std::string ListingFailed(const std::string& remoteFolder, const std::string& failure)
{
    return "Couldn't list folder " + CutPathNames(remoteFolder) + " on the Xbox: " + failure;
}

std::string ListingUnreadable(const std::string& remoteFolder, const UnreadableLines& lines)
{
    return "The listing of folder " + CutPathNames(remoteFolder) + " on the Xbox holds " + UnreadableLinesText(lines) +
           "; what it names was not copied";
}

std::string LocalFolderFailed(const std::string& localFolder)
{
    return "Couldn't create directory " + CutPathNames(localFolder) + " on local disk";
}

std::string NotSent(const LocalLeftOut& entry, const std::string& localPath)
{
    return "Not sent (" + LocalLeftOutText(entry) + "): " + CutPathNames(localPath);
}

// Polled before each folder and each file. Every level returns the bytes so far and its caller
// polls again, so a stop unwinds the whole recursion.
bool StopRequested(const TransferListener& listener)
{
    return listener.StopToken().stop_requested();
}

std::string JoinBelow(const std::string& folder, const std::string& below)
{
    return below.empty() ? folder : folder + "/" + below;
}

// ---------------------------------------------------------------- upload

// Sends what the walk yields: each folder is created on the Xbox when the
// walk enters it, each file goes into the folder it was found in.
class TreeUpload : public LocalGameVisitor {
public:
    TreeUpload(XboxFtp& ftp, const std::string& remoteRoot, const std::string& localRoot,
               TransferListener& listener, uint64_t bytesDone)
        : Ftp(ftp), RemoteRoot(remoteRoot), LocalRoot(localRoot), Listener(listener), BytesDone(bytesDone)
    {
    }

    bool EnterFolder(const std::string& path, const LocalGameFolder& folder) override
    {
        const std::string remote = JoinBelow(RemoteRoot, path);
        FtpConnection* connection = Ftp.GetConnection();
        if (connection == nullptr ||
            (!connection->CreateDirectory(remote) &&
             !(Listener.Completing() && connection->SetCurrentDirectory(remote)))) {
            Listener.Problem(remote, "Couldn't create directory " + CutPathNames(remote) + " on remote disk", "");
            return false;
        }
        Listener.FilesFound(folder.Files.size());
        return true;
    }

    void VisitFile(const std::string& folder, const LocalGameFile& file) override
    {
        if (FilesOf != folder) {
            // The folder's first file, after its subfolders: its own files
            // go by their names into it.
            FilesOf = folder;
            FtpConnection* connection = Ftp.GetConnection();
            FilesGo = connection != nullptr && connection->SetCurrentDirectory(JoinBelow(RemoteRoot, folder));
            There = FilesGo && Listener.Completing() ? RemoteFileSizes(*connection)
                                                     : std::map<std::string, uint64_t>();
        }
        if (!FilesGo)
            return;
        const auto found = There.find(file.Name);
        const std::string below = folder.empty() ? file.Name : folder + "/" + file.Name;
        Ftp.UploadFile(JoinLocalPath(LocalRoot, below), file.Name, file.Size, Listener,
                       found == There.end() ? std::nullopt : std::optional<uint64_t>(found->second));
        BytesDone += file.Size;
    }

    void LeftOut(const LocalLeftOut& entry) override
    {
        Listener.Problem(JoinBelow(RemoteRoot, entry.Path),
                         NotSent(entry, entry.Path.empty() ? LocalRoot : JoinLocalPath(LocalRoot, entry.Path)), "");
    }

    bool Stopped() override { return StopRequested(Listener); }

    uint64_t Bytes() const { return BytesDone; }

private:
    XboxFtp& Ftp;
    const std::string& RemoteRoot;
    const std::string& LocalRoot;
    TransferListener& Listener;
    uint64_t BytesDone;
    std::optional<std::string> FilesOf;  // the folder whose files are being sent
    bool FilesGo = false;                // its remote folder is current
    std::map<std::string, uint64_t> There;
};

// ---------------------------------------------------------------- download

// A file of an open local folder as the sink of a download: opened by its
// name in that folder, never through a link, and only as a plain file.
class FolderFileSink : public LocalEnd {
public:
    FolderFileSink(int folderFd, std::string name) : FolderFd(folderFd), Name(std::move(name)) {}

    bool Open() override { return Opened(File.OpenForWritingIn(FolderFd, Name)); }
    bool CanResume() const override { return true; }
    bool OpenAt(uint64_t offset) override
    {
        return offset == 0 ? Open() : Opened(File.OpenForWritingAtIn(FolderFd, Name, offset));
    }
    bool Write(const void* buffer, std::size_t size) override
    {
        if (File.Write(buffer, size))
            return true;
        LastError = errno != 0 ? errno : EIO;
        return false;
    }
    bool Close() override
    {
        if (File.Close())
            return true;
        LastError = errno;
        return false;
    }
    // What a download that did not finish left of the file (a file opened
    // here is a plain file of this folder).
    void Discard() override
    {
        if (WasOpened)
            ::unlinkat(FolderFd, Name.c_str(), 0);
    }
    int SinkDescriptor() const override { return File.Descriptor(); }
    std::string Failure() const override
    {
        if (const char* refused = File.Refusal())
            return refused;
        return LastError != 0 ? std::strerror(LastError) : std::string();
    }

private:
    bool Opened(bool opened)
    {
        if (!opened)
            LastError = errno;
        WasOpened = WasOpened || opened;
        return opened;
    }

    int FolderFd;
    std::string Name;
    LocalTransferFile File;
    bool WasOpened = false;
    int LastError = 0;
};

// What a download would have written through, told as a problem of the game.
std::string NotWrittenThrough(const std::string& localPath, const struct stat& info, bool folder)
{
    const std::string path = CutPathNames(localPath);
    if (S_ISLNK(info.st_mode))
        return path + " is a link on this PC; nothing was written through it";
    return path + (folder ? " is not a folder on this PC; nothing was written into it"
                          : " is not a plain file on this PC; nothing was written to it");
}

// The subfolder name of the open folder parent, made when it is missing and
// opened without following a link; -1 after telling the listener why not.
int OpenLocalSubfolder(int parent, const std::string& name, const std::string& localPath,
                       const std::string& remotePath, TransferListener& listener)
{
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
        listener.Problem(localPath, LocalFolderFailed(localPath), "");
        return -1;
    }
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        return fd;
    struct stat info {};
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode))
        listener.Problem(remotePath, NotWrittenThrough(localPath, info, true), "");
    else
        listener.Problem(localPath, LocalFolderFailed(localPath), "");
    return -1;
}

// One file of the current remote folder into a local end, as XboxFtp's own
// single-file transfers do it.
using FetchFile = std::function<void(const std::string& remoteName, const std::string& localPath, uint64_t size,
                                     LocalEnd& local, std::optional<uint64_t> atDestination)>;

// The remote folder into the local folder open at fd (known as localFolder):
// its subfolders first, depth first, then its files.
uint64_t DownloadFolder(XboxFtp& ftp, int fd, const std::string& localFolder, const std::string& remoteFolder,
                        TransferListener& listener, uint64_t bytesDone, const FetchFile& fetch)
{
    // A folder that cannot be listed leaves the game incomplete: said once.
    // One listing gives both lists.
    std::string failure;
    FolderList subfolders;
    FileList files;
    UnreadableLines unreadable;
    if (!ftp.ListFolder(remoteFolder, subfolders, files, &failure, &unreadable)) {
        if (ftp.GetConnection() != nullptr && ftp.GetConnection()->IsUsable())
            listener.Problem(remoteFolder, Vanished(remoteFolder), "");
        return bytesDone;
    }
    if (!failure.empty())
        listener.Problem(remoteFolder, ListingFailed(remoteFolder, failure), failure);
    // So does one with lines that could not be read: each may be a file.
    if (unreadable.Any())
        listener.Problem(remoteFolder, ListingUnreadable(remoteFolder, unreadable), "");
    listener.FilesFound(files.size());

    for (const std::string& name : subfolders) {
        if (StopRequested(listener))
            return bytesDone;
        const std::string remotePath = remoteFolder + "/" + name;
        if (!IsSafeEntryName(name)) {
            listener.Problem(remotePath, SkippedName(name, remoteFolder), "");
            continue;
        }
        const std::string localPath = JoinLocalPath(localFolder, name);
        const int sub = OpenLocalSubfolder(fd, name, localPath, remotePath, listener);
        if (sub < 0)
            continue;
        bytesDone = DownloadFolder(ftp, sub, localPath, remotePath, listener, bytesDone, fetch);
        ::close(sub);
    }
    FtpConnection* connection = ftp.GetConnection();
    if (connection == nullptr || !connection->SetCurrentDirectory(remoteFolder)) {
        if (connection != nullptr && connection->IsUsable() && !files.empty())
            listener.Problem(remoteFolder, Vanished(remoteFolder), "");
        return bytesDone;
    }
    for (const FileEntry& file : files) {
        if (StopRequested(listener))
            return bytesDone;
        const std::string remotePath = remoteFolder + "/" + file.Name;
        if (!IsSafeEntryName(file.Name)) {
            listener.Problem(remotePath, SkippedName(file.Name, remoteFolder), "");
            continue;
        }
        const std::string localPath = JoinLocalPath(localFolder, file.Name);
        struct stat info {};
        const bool there = ::fstatat(fd, file.Name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
        if (there && !S_ISREG(info.st_mode)) {
            listener.Problem(remotePath, NotWrittenThrough(localPath, info, false), "");
        } else {
            // A completing copy goes on from what a plain file there holds.
            const std::optional<uint64_t> atDestination =
                there && listener.Completing() ? std::optional<uint64_t>(info.st_size) : std::nullopt;
            FolderFileSink sink(fd, file.Name);
            fetch(file.Name, localPath, file.Size, sink, atDestination);
        }
        bytesDone += file.Size;
    }
    return bytesDone;
}

} // namespace

uint64_t XboxFtp::DownloadTree(const std::string& localFolder, const std::string& remoteFolder,
                               TransferListener& listener, uint64_t bytesDone)
{
    if (StopRequested(listener))
        return bytesDone;
    int fd = -1;
    {
        // The target is named by its path (relative ones by the current
        // directory): made when missing, and followed when it is a link.
        std::lock_guard<std::recursive_mutex> current(CurrentDirectoryLock());
        if (::mkdir(localFolder.c_str(), 0777) == 0 || errno == EEXIST)
            fd = ::open(localFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd < 0) {
        listener.Problem(localFolder, LocalFolderFailed(localFolder), "");
        return bytesDone;
    }
    const FetchFile fetch = [this, &listener](const std::string& remoteName, const std::string& localPath,
                                              uint64_t size, LocalEnd& local, std::optional<uint64_t> atDestination) {
        TransferOne(TransferFileInfo{remoteName, localPath, size, TransferDirection::Download}, remoteName, local,
                    listener, [](const FileTransferResult&) { return std::string(); }, atDestination);
    };
    bytesDone = DownloadFolder(*this, fd, localFolder, remoteFolder, listener, bytesDone, fetch);
    ::close(fd);
    return bytesDone;
}

uint64_t XboxFtp::UploadTree(const std::string& remoteFolder, const std::string& localFolder,
                             TransferListener& listener, uint64_t bytesDone)
{
    if (StopRequested(listener))
        return bytesDone;
    TreeUpload upload(*this, remoteFolder, localFolder, listener, bytesDone);
    std::string failure;
    if (!WalkLocalGame(localFolder, upload, &failure))
        listener.Problem(remoteFolder, "Couldn't read folder " + CutPathNames(localFolder) + " on local disk: " + failure,
                         failure);
    return upload.Bytes();
}
