// Recursive copies of game folders between the Xbox and the local disk.

#include "ftp/XboxFtp.h"
#include "localdisk/LocalDisk.h"
#include "platform/fs/LocalPath.h"
#include "platform/ui/MessageBox.h"

#include <cerrno>

namespace {

// A name from a remote listing becomes part of a local path only when it
// names one entry inside the folder: not empty, not "." or "..", no
// separator of either kind, no NUL.
bool IsLocalEntryName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

void ReportSkippedName(const std::string& name, const std::string& remoteFolder)
{
    MessageBox("Skipped \"" + name + "\" in " + remoteFolder + ": not a valid local file name");
}

void ShowGameProgress(TransferWindow& window, uint64_t bytesDone)
{
    window.TransferGameBar().SetPos(GameBarUnits(bytesDone));
    window.RefreshTransferTexts();
}

} // namespace

uint64_t XboxFtp::DownloadTree(const std::string& localFolder, const std::string& remoteFolder, TransferWindow& window,
                               uint64_t bytesDone)
{
    if (Disk->MakeDirectory(localFolder) != 0 && errno != EEXIST) {
        MessageBox("Couldn't create directory " + localFolder + " on local disk");
        return bytesDone;
    }
    FolderList subfolders;
    ListSubdirectories(remoteFolder, subfolders);
    FileList files;
    ListFiles(remoteFolder, files);

    for (const std::string& name : subfolders) {
        if (!IsLocalEntryName(name)) {
            ReportSkippedName(name, remoteFolder);
            continue;
        }
        bytesDone = DownloadTree(JoinLocalPath(localFolder, name), remoteFolder + "/" + name, window, bytesDone);
    }
    if (!Disk->EnterDirectory(localFolder))
        return bytesDone;
    if (!Connection || !Connection->SetCurrentDirectory(remoteFolder))
        return bytesDone;
    for (const FileEntry& file : files) {
        if (!IsLocalEntryName(file.Name)) {
            ReportSkippedName(file.Name, remoteFolder);
            continue;
        }
        window.ShowTransferFile(file.Name);
        DownloadFile(file.Name, JoinLocalPath(localFolder, file.Name), file.Size, window);
        bytesDone += file.Size;
        ShowGameProgress(window, bytesDone);
    }
    return bytesDone;
}

uint64_t XboxFtp::UploadTree(const std::string& remoteFolder, const std::string& localFolder, TransferWindow& window,
                             uint64_t bytesDone)
{
    if (!Connection || !Connection->CreateDirectory(remoteFolder)) {
        MessageBox("Couldn't create directory " + remoteFolder + " on remote disk");
        return bytesDone;
    }
    FolderList subfolders;
    Disk->ListSubdirectories(localFolder, subfolders);
    FileList files;
    Disk->ListFiles(localFolder, files);

    for (const std::string& name : subfolders)
        bytesDone = UploadTree(remoteFolder + "/" + name, JoinLocalPath(localFolder, name), window, bytesDone);
    if (!Disk->EnterDirectory(localFolder))
        return bytesDone;
    if (!Connection->SetCurrentDirectory(remoteFolder))
        return bytesDone;
    for (const FileEntry& file : files) {
        window.ShowTransferFile(file.Name);
        UploadFile(JoinLocalPath(localFolder, file.Name), file.Name, file.Size, window);
        bytesDone += file.Size;
        ShowGameProgress(window, bytesDone);
    }
    return bytesDone;
}
