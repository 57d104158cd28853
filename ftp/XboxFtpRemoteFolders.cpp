// Listings, sizes and deletes of folders on the Xbox.

#include "ftp/EntryName.h"
#include "ftp/XboxFtp.h"
#include "platform/fs/LocalPath.h"
#include "platform/inet/FtpFileFind.h"

namespace {

std::string Join(const std::string& folder, const std::string& name)
{
    return folder + "/" + name;
}

// Calls visit for every entry of the current remote folder that matches the
// pattern, "." and ".." left out, in the server's order. False when the
// folder could not be listed (a refused or stalled listing, a data connection
// that could not be made): failure, when given, receives the client's text.
// unreadable, when given, receives the lines of the listing that could not
// be read.
template <typename Visit>
bool ForEachEntry(FtpConnection& connection, const char* pattern, Visit&& visit, std::string* failure,
                  UnreadableLines* unreadable)
{
    FtpFileFind finder(connection);
    const bool found = finder.FindFile(pattern);
    if (unreadable != nullptr)
        *unreadable = finder.Unreadable();
    if (!found) {
        if (!finder.ListingFailed())
            return true;
        if (failure != nullptr)
            *failure = finder.LastError() ? finder.LastError()->GetErrorMessage() : "the listing failed";
        return false;
    }
    bool more;
    do {
        more = finder.FindNextFile();
        if (!finder.IsDots())
            visit(finder);
    } while (more);
    return true;
}

} // namespace

FolderList& XboxFtp::ListSubdirectories(const std::string& folder, FolderList& list, std::string* failure,
                                        UnreadableLines* unreadable)
{
    if (!Connection || !Connection->SetCurrentDirectory(folder))
        return list;
    ForEachEntry(
        *Connection, "*",
        [&](const FtpFileFind& entry) {
            if (entry.IsDirectory())
                list.push_back(entry.GetFileName());
        },
        failure, unreadable);
    return list;
}

FileList& XboxFtp::ListFiles(const std::string& folder, FileList& list, std::string* failure,
                             UnreadableLines* unreadable)
{
    if (!Connection || !Connection->SetCurrentDirectory(folder))
        return list;
    ForEachEntry(
        *Connection, "*",
        [&](const FtpFileFind& entry) {
            if (!entry.IsDirectory())
                list.push_back(FileEntry{entry.GetFileName(), entry.GetLength()});
        },
        failure, unreadable);
    return list;
}

bool XboxFtp::ListFolder(const std::string& folder, FolderList& subfolders, FileList& files, std::string* failure,
                         UnreadableLines* unreadable)
{
    if (!Connection || !Connection->SetCurrentDirectory(folder))
        return false;
    ForEachEntry(
        *Connection, "*",
        [&](const FtpFileFind& entry) {
            if (entry.IsDirectory())
                subfolders.push_back(entry.GetFileName());
            else
                files.push_back(FileEntry{entry.GetFileName(), entry.GetLength()});
        },
        failure, unreadable);
    return true;
}

// Names that cannot name an entry of the folder (a hostile listing) are
// neither followed nor counted.
uint64_t XboxFtp::GetTreeSize(const std::string& folder, bool* complete, std::vector<FtpListEntry>* topFiles)
{
    // One listing of each folder gives both its subfolders and its files:
    // every data connection costs the server a port for a while, and a games
    // folder has thousands of folders.
    // A folder that cannot be entered counts 0; when that is because the
    // connection is lost, the sum is short.
    if (!Connection || !Connection->SetCurrentDirectory(folder)) {
        if (complete != nullptr && !(Connection && Connection->IsUsable()))
            *complete = false;
        return 0;
    }
    // Sums stop at UINT64_MAX rather than wrap, and such a sum is not whole.
    bool saturated = false;
    uint64_t files = 0;
    FolderList subfolders;
    UnreadableLines unreadable;
    const bool listed = ForEachEntry(
        *Connection, "*",
        [&](const FtpFileFind& entry) {
            if (!IsSafeEntryName(entry.GetFileName()))
                return;
            if (entry.IsDirectory()) {
                subfolders.push_back(entry.GetFileName());
            } else {
                files = AddSizes(files, entry.GetLength(), saturated);
                if (topFiles != nullptr)
                    topFiles->push_back(entry.GetEntry());
            }
        },
        nullptr, &unreadable);
    if ((!listed || unreadable.Any()) && complete != nullptr)
        *complete = false;
    uint64_t total = 0;
    for (const std::string& name : subfolders)
        total = AddSizes(total, GetTreeSize(Join(folder, name), complete), saturated);
    total = AddSizes(total, files, saturated);
    if (saturated && complete != nullptr)
        *complete = false;
    // The last folder listed stays current: going back to this one would
    // cost a round trip a folder, and whoever works on next enters the folder
    // it works in.
    if (complete != nullptr && !Connection->IsUsable())
        *complete = false;
    return total;
}

bool XboxFtp::DeleteTree(const std::string& folder, std::string* failure)
{
    // One listing gives the files and the subfolders: deleting the
    // subfolders' trees leaves the folder's own files as they were.
    std::string listing;
    FolderList subfolders;
    FileList files;
    ListFolder(folder, subfolders, files, &listing);
    bool whole = listing.empty();
    for (const std::string& name : subfolders)
        if (IsSafeEntryName(name))
            whole = DeleteTree(Join(folder, name), failure) && whole;
    if (!listing.empty() && failure != nullptr && failure->empty())
        *failure = "Couldn't list " + CutPathNames(folder) + " on the Xbox: " + listing;
    if (!Connection)
        return whole;
    for (const FileEntry& file : files)
        if (IsSafeEntryName(file.Name))
            Connection->Remove(Join(folder, file.Name));
    for (const std::string& name : subfolders)
        if (IsSafeEntryName(name))
            Connection->RemoveDirectory(Join(folder, name));
    return whole;
}
