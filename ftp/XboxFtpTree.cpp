// Recursive copies of game folders between the Xbox and the local disk.

#include "ftp/EntryName.h"
#include "ftp/FileTransfer.h"
#include "ftp/XboxFtp.h"
#include "localdisk/LocalDisk.h"
#include "platform/fs/LocalPath.h"

#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <optional>

namespace {

std::string SkippedName(const std::string& name, const std::string& remoteFolder)
{
    return "Skipped \"" + CutName(name) + "\" in " + CutPathNames(remoteFolder) + ": not a valid local file name";
}

std::string ListingFailed(const std::string& remoteFolder, const std::string& failure)
{
    return "Couldn't list folder " + CutPathNames(remoteFolder) + " on the Xbox: " + failure;
}

bool StopRequested(const TransferListener& listener)
{
    return listener.StopToken().stop_requested();
}

// The bytes a local file holds, for a completing copy; empty when there is
// no such plain file.
std::optional<uint64_t> LocalFileBytes(const std::string& path)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return static_cast<uint64_t>(info.st_size);
}

} // namespace

uint64_t XboxFtp::DownloadTree(const std::string& localFolder, const std::string& remoteFolder,
                               TransferListener& listener, uint64_t bytesDone)
{
    if (StopRequested(listener))
        return bytesDone;
    if (Disk->MakeDirectory(localFolder) != 0 && errno != EEXIST) {
        listener.Problem(localFolder, "Couldn't create directory " + CutPathNames(localFolder) + " on local disk",
                         "");
        return bytesDone;
    }
    // A folder that cannot be listed leaves the game incomplete: said once.
    // One listing gives both lists.
    std::string failure;
    FolderList subfolders;
    FileList files;
    ListFolder(remoteFolder, subfolders, files, &failure);
    if (!failure.empty())
        listener.Problem(remoteFolder, ListingFailed(remoteFolder, failure), failure);
    listener.FilesFound(files.size());

    for (const std::string& name : subfolders) {
        if (StopRequested(listener))
            return bytesDone;
        if (!IsSafeEntryName(name)) {
            listener.Problem(remoteFolder + "/" + name, SkippedName(name, remoteFolder), "");
            continue;
        }
        bytesDone = DownloadTree(JoinLocalPath(localFolder, name), remoteFolder + "/" + name, listener, bytesDone);
    }
    if (!Disk->EnterDirectory(localFolder))
        return bytesDone;
    if (!Connection || !Connection->SetCurrentDirectory(remoteFolder))
        return bytesDone;
    for (const FileEntry& file : files) {
        if (StopRequested(listener))
            return bytesDone;
        if (!IsSafeEntryName(file.Name)) {
            listener.Problem(remoteFolder + "/" + file.Name, SkippedName(file.Name, remoteFolder), "");
            continue;
        }
        const std::string localPath = JoinLocalPath(localFolder, file.Name);
        DownloadFile(file.Name, localPath, file.Size, listener,
                     listener.Completing() ? LocalFileBytes(localPath) : std::nullopt);
        bytesDone += file.Size;
    }
    return bytesDone;
}

uint64_t XboxFtp::UploadTree(const std::string& remoteFolder, const std::string& localFolder,
                             TransferListener& listener, uint64_t bytesDone)
{
    if (StopRequested(listener))
        return bytesDone;
    if (!Connection || (!Connection->CreateDirectory(remoteFolder) &&
                        !(listener.Completing() && Connection->SetCurrentDirectory(remoteFolder)))) {
        listener.Problem(remoteFolder, "Couldn't create directory " + CutPathNames(remoteFolder) + " on remote disk",
                         "");
        return bytesDone;
    }
    FolderList subfolders;
    Disk->ListSubdirectories(localFolder, subfolders);
    FileList files;
    Disk->ListFiles(localFolder, files);
    listener.FilesFound(files.size());

    for (const std::string& name : subfolders) {
        if (StopRequested(listener))
            return bytesDone;
        bytesDone = UploadTree(remoteFolder + "/" + name, JoinLocalPath(localFolder, name), listener, bytesDone);
    }
    if (!Disk->EnterDirectory(localFolder))
        return bytesDone;
    if (!Connection->SetCurrentDirectory(remoteFolder))
        return bytesDone;
    const std::map<std::string, uint64_t> there =
        listener.Completing() ? RemoteFileSizes(*Connection) : std::map<std::string, uint64_t>();
    for (const FileEntry& file : files) {
        if (StopRequested(listener))
            return bytesDone;
        const auto found = there.find(file.Name);
        UploadFile(JoinLocalPath(localFolder, file.Name), file.Name, file.Size, listener,
                   found == there.end() ? std::nullopt : std::optional<uint64_t>(found->second));
        bytesDone += file.Size;
    }
    return bytesDone;
}
