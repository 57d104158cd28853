/*
 * Lists the games of a local folder and deletes or renames one of them by name. A game is a
 * subfolder, a single image file, or a set of numbered image parts shown as one entry under their
 * common base name. Since no file on the disk bears a set's name, deleting and renaming first look
 * for a real entry of that name and turn to the parts only when there is none. Renaming also
 * relies on errno as the disk object leaves it.
 */
#include "copyjob/LocalGames.h"

#include "copyjob/CopyPlan.h"
#include "ftp/EntryName.h"
#include "localdisk/LocalDisk.h"
#include "platform/fs/LocalPath.h"
#include "xiso/ImagePartNames.h"

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <map>
#include <system_error>

namespace {

// The parts of the set called name among the files of folder, in the order
// listed.
std::vector<std::string> SetParts(LocalDisk& disk, const std::string& folder, const std::string& name)
{
    // The base name must match exactly, case included; files that do not parse as parts are passed
    // over.
    FileList files;
    disk.ListFiles(folder, files);
    std::vector<std::string> parts;
    for (const FileEntry& file : files)
        if (const auto part = ParseImagePartName(file.Name); part && part->Base == name)
            parts.push_back(file.Name);
    return parts;
}

} // namespace

std::vector<LocalGame> ListLocalGames(LocalDisk& disk, const std::string& folder)
{
    // The listings enter the folder (a folder that cannot be entered lists
    // nothing) and every path below is a full one.
    FolderList folders;
    disk.ListSubdirectories(folder, folders);
    FileList files;
    disk.ListFiles(folder, files);
    std::vector<LocalGame> games;
    for (const std::string& name : folders)
        games.push_back(LocalGame{name, disk.GetTreeSize(JoinLocalPath(folder, name)), false, "", {}, ""});
    // A set is one game, where its first listed part stands; its first
    // part by number is the file it is read from.
    std::map<std::pair<std::string, std::string>, std::size_t> sets;
    // The lowest part number seen so far, by position in games. Positions are kept rather than
    // pointers because games may move its elements as it grows.
    std::map<std::size_t, unsigned> lowest;
    for (const FileEntry& file : files) {
        if (const auto part = ParseImagePartName(file.Name)) {
            std::string extension = part->Extension;
            for (char& c : extension)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // The extension is lowered but the base is not: Harbor.1.iso and Harbor.2.ISO form one
            // set, Harbor.1.cci another.
            const auto key = std::make_pair(part->Base, extension);
            // games.size() is the index the new entry gets from the push_back below; for a known
            // key emplace changes nothing and at leads to the existing entry.
            const auto [at, added] = sets.emplace(key, games.size());
            if (added) {
                games.push_back(LocalGame{part->Base, 0, true, file.Name, {}, ""});
                lowest[at->second] = part->Number;
            } else if (part->Number < lowest[at->second]) {
                // With Harbor.2.iso (100 bytes) listed before Harbor.1.iso (300 bytes), File moves
                // to Harbor.1.iso and Bytes ends at 400.
                games[at->second].File = file.Name;
                lowest[at->second] = part->Number;
            }
            games[at->second].Bytes += file.Size;
        } else if (IsImageName(file.Name) || HoldsImage(JoinLocalPath(folder, file.Name))) {
            games.push_back(LocalGame{file.Name, file.Size, true, file.Name, {}, ""});
        }
    }
    // Runs after the whole listing, because only then is File settled on the lowest part. Problems
    // other than these three are not recorded on the game.
    for (const auto& [key, position] : sets) {
        LocalGame& game = games[position];
        const ImageSourceLayout layout = InspectImageSource(JoinLocalPath(folder, game.File));
        if (layout.Problem == ImageSourceProblem::MissingPart || layout.Problem == ImageSourceProblem::PartsDoNotFit ||
            layout.Problem == ImageSourceProblem::BadHeader) {
            game.SetProblem = layout.Problem;
            game.Part = layout.Part;
        }
    }
    return games;
}

LocalGameOutcome DeleteLocalGame(LocalDisk& disk, const std::string& folder, const std::string& name)
{
    if (!IsSafeEntryName(name))
        return LocalGameOutcome::UnsafeName;
    const std::string path = JoinLocalPath(folder, name);
    std::error_code error;
    // symlink_status does not follow links, so a link whose target is gone still counts as an
    // entry and the set's parts are left alone.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
        for (const std::string& part : SetParts(disk, folder, name))
            disk.DeleteLocalFile(JoinLocalPath(folder, part));
        return LocalGameOutcome::Done;
    }
    if (!std::filesystem::is_directory(path, error) &&
        (IsImageName(name) || HoldsImage(path)))
        disk.DeleteLocalFile(path);
    else
        disk.DeleteGameFolder(path);
    return LocalGameOutcome::Done;
}

LocalGameOutcome RenameLocalGame(LocalDisk& disk, const std::string& oldName, const std::string& newName)
{
    if (!IsSafeEntryName(oldName) || !IsSafeEntryName(newName))
        return LocalGameOutcome::UnsafeName;
    if (disk.RenameGame(oldName, newName))
        return LocalGameOutcome::Done;
    // errno must be read before any other call can change it. Only ENOENT leads on to the parts.
    if (errno != ENOENT)
        return errno == EEXIST || errno == ENOTEMPTY ? LocalGameOutcome::NameTaken : LocalGameOutcome::Failed;
    // No entry of that name: a set's parts, each under the new name.
    const std::vector<std::string> parts = SetParts(disk, disk.LocalDirectory(), oldName);
    if (parts.empty())
        return LocalGameOutcome::Failed;
    std::vector<std::pair<std::string, std::string>> renamed;
    for (const std::string& part : parts) {
        // The dereference relies on SetParts returning only names that parse. Number and extension
        // stay, only the base changes.
        ImagePartName name = *ParseImagePartName(part);
        name.Base = newName;
        if (!disk.RenameGame(part, name.Text())) {
            // Saved first, since the renames that undo the work may overwrite errno.
            const int failure = errno;
            // Back as it was: a set half renamed would be two broken sets.
            for (auto back = renamed.rbegin(); back != renamed.rend(); ++back)
                disk.RenameGame(back->second, back->first);
            return failure == EEXIST || failure == ENOTEMPTY ? LocalGameOutcome::NameTaken : LocalGameOutcome::Failed;
        }
        renamed.emplace_back(part, name.Text());
    }
    return LocalGameOutcome::Done;
}
