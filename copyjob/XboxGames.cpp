/*
 * Runs the operations on the games stored on an Xbox, over a connected FTP client. A name is
 * checked first, then joined to the games folder, and entering that path is the test that the game
 * exists. Listing feeds measuring: the names that pass the check are sized one by one. The
 * server's current directory is shared state that almost every call here moves, so no function
 * relies on where an earlier one left it. Outcomes come back as values, with the client's text
 * where it gave one.
 */
#include "copyjob/XboxGames.h"

#include "copyjob/CopyPlan.h"
#include "ftp/EntryName.h"
#include "ftp/XboxFtp.h"
#include "platform/inet/FreeSpaceReply.h"
#include "platform/inet/InternetException.h"
#include "platform/inet/StopWaits.h"

#include <algorithm>

namespace {

const std::string& GamesFolder(const XboxFtp& ftp)
{
    return ftp.Endpoint().XboxDirectory;
}

// Success also leaves the server's current directory at folder. False covers both a missing
// connection and a refused change, so a caller that must tell them apart has to look at the
// connection itself.
bool Enter(XboxFtp& ftp, const std::string& folder)
{
    FtpConnection* connection = ftp.GetConnection();
    return connection != nullptr && connection->SetCurrentDirectory(folder);
}

} // namespace

XboxGameNames ListXboxGameNames(XboxFtp& ftp)
{
    XboxGameNames listing;
    const std::string& folder = GamesFolder(ftp);
    if (!Enter(ftp, folder)) {
        // A connection that is still usable means the server answered and refused the folder;
        // otherwise the failure says nothing about whether the folder exists.
        listing.FolderMissing = ftp.GetConnection() != nullptr && ftp.GetConnection()->IsUsable();
        listing.Failure = listing.FolderMissing ? "the folder cannot be entered" : "the connection broke off";
        return listing;
    }
    FolderList names;
    std::string failure;
    ftp.ListSubdirectories(folder, names, &failure, &listing.Unreadable);
    if (!failure.empty()) {
        listing.Failure = failure;
        return listing;
    }
    listing.Listed = true;
    // Read this before anything else is transferred: measuring the games lists more folders, and
    // the last reply would then belong to one of those.
    if (const FtpConnection* connection = ftp.GetConnection())
        listing.FreeBytes = FreeSpaceInReply(connection->LastTransferReply());
    for (std::string& name : names) {
        if (IsSafeEntryName(name))
            listing.Names.push_back(std::move(name));
        else
            ++listing.Refused;
    }
    return listing;
}

std::optional<uint64_t> AskXboxFreeSpace(XboxFtp& ftp)
{
    FtpConnection* connection = ftp.GetConnection();
    if (connection == nullptr)
        return std::nullopt;
    try {
        return connection->GetAvailableSpace(GamesFolder(ftp));
    } catch (const InternetException& error) {
        // A stop must reach the caller; returning empty would make it look like a server that
        // gives no figure.
        if (IsStop(error))
            throw;
        return std::nullopt;
    }
}

bool XboxGameIsThere(XboxFtp& ftp, const std::string& name)
{
    return IsSafeEntryName(name) && Enter(ftp, JoinXboxPath(GamesFolder(ftp), name));
}

XboxGameSize MeasureXboxGame(XboxFtp& ftp, const std::string& name)
{
    XboxGameSize size;
    if (!IsSafeEntryName(name)) {
        // Complete starts out true, so it is cleared here to keep 0 bytes from passing for an
        // empty game.
        size.Complete = false;
        return size;
    }
    const std::string path = JoinXboxPath(GamesFolder(ftp), name);
    if (!Enter(ftp, path)) {
        size.Complete = false;
        return size;
    }
    size.Bytes = ftp.GetTreeSize(path, &size.Complete, &size.Files);
    return size;
}

XboxGames ListXboxGames(XboxFtp& ftp, const std::function<void(std::size_t, std::size_t)>& measured,
                        std::stop_token stop)
{
    XboxGames games;
    games.Listing = ListXboxGameNames(ftp);
    const std::size_t of = games.Listing.Names.size();
    // Stop is looked at between games, so the measured games are the first ones of Names, in the
    // same order.
    for (const std::string& name : games.Listing.Names) {
        if (stop.stop_requested()) {
            games.Stopped = true;
            break;
        }
        games.Games.push_back(XboxGame{name, MeasureXboxGame(ftp, name)});
        if (measured)
            measured(games.Games.size(), of);
    }
    return games;
}

float EntryGigs(uint64_t bytes)
{
    // The integer division drops the remainder before the scaling: 5,000,000 bytes give 4 units,
    // shown as 0.004, and anything under 1,024,000 bytes counts as 0.
    return static_cast<float>(bytes / 1024000) * 0.001f;
}

// With 10 gigs configured and games of 1,024,000,000 and 2,048,000,000 bytes, 1 and 2 gigs are
// taken off and the 7 left give 7,168,000,000 bytes. The range test is written with negations
// because every comparison with nan is false, so nan is turned away too.
std::optional<uint64_t> ReckonXboxFreeBytes(std::optional<float> gigsAvailable, const std::vector<uint64_t>& gameBytes)
{
    // No figure, or none a disk could have (inf, nan, 1e30 from a hand-edited
    // config.txt): not known, rather than a cast out of range.
    if (!gigsAvailable || !(*gigsAvailable > 0.0f) || !(*gigsAvailable <= GigsAvailableLimit))
        return std::nullopt;
    double listed = 0;
    for (uint64_t bytes : gameBytes)
        listed += EntryGigs(bytes);
    const double free = static_cast<double>(*gigsAvailable) - listed;
    return free > 0 ? static_cast<uint64_t>(free * 1024000000.0) : 0;
}

XboxGameResult DeleteXboxGame(XboxFtp& ftp, const std::string& name)
{
    if (!IsSafeEntryName(name))
        return {XboxGameOutcome::UnsafeName, {}};
    const std::string& folder = GamesFolder(ftp);
    const std::string path = JoinXboxPath(folder, name);
    if (!Enter(ftp, path))
        return {XboxGameOutcome::NoSuchGame, {}};
    std::string failure;
    ftp.DeleteTree(path, &failure);
    FtpConnection* connection = ftp.GetConnection();
    if (connection == nullptr)
        return {XboxGameOutcome::Refused, failure.empty() ? "the connection broke off" : failure};
    // Step out to the parent first: the check above entered the game's folder, and a server may
    // refuse to remove its current directory.
    connection->SetCurrentDirectory(folder);
    connection->RemoveDirectory(path);
    // The server may have refused some of it: what is left says so.
    if (Enter(ftp, path))
        return {XboxGameOutcome::Refused, failure};
    return {XboxGameOutcome::Done, {}};
}

XboxGameResult RenameXboxGame(XboxFtp& ftp, const std::string& oldName, const std::string& newName)
{
    if (!IsSafeEntryName(oldName) || !IsSafeEntryName(newName))
        return {XboxGameOutcome::UnsafeName, {}};
    const std::string& folder = GamesFolder(ftp);
    if (!Enter(ftp, JoinXboxPath(folder, oldName)))
        return {XboxGameOutcome::NoSuchGame, {}};
    // Some servers replace what the new name names: never ask them to.
    FolderList folders;
    FileList files;
    std::string failure;
    UnreadableLines unreadable;
    // Files are fetched as well as folders, since a plain file can hold the new name too.
    ftp.ListFolder(folder, folders, files, &failure, &unreadable);
    if (!failure.empty())
        return {XboxGameOutcome::NotListed, failure};
    // A line that cannot be read may hold the new name.
    if (unreadable.Any())
        return {XboxGameOutcome::NotListed, "the listing holds " + UnreadableLinesText(unreadable)};
    // The match is exact, letter case included. Renaming a game to its own name ends as NameTaken,
    // because the listing holds it.
    const bool taken = std::find(folders.begin(), folders.end(), newName) != folders.end() ||
                       std::any_of(files.begin(), files.end(), [&](const FileEntry& f) { return f.Name == newName; });
    if (taken)
        return {XboxGameOutcome::NameTaken, {}};
    FtpConnection* connection = ftp.GetConnection();
    // Both names are sent bare, so the games folder must be current again after the check entered
    // the old game. That Enter also proves connection is not null before it is used, and the last
    // one confirms the new name exists.
    if (!Enter(ftp, folder) || !connection->Rename(oldName, newName) || !Enter(ftp, JoinXboxPath(folder, newName)))
        return {XboxGameOutcome::Refused, {}};
    return {XboxGameOutcome::Done, {}};
}

XboxGameResult LaunchXboxGame(XboxFtp& ftp, const std::string& name)
{
    if (!IsSafeEntryName(name))
        return {XboxGameOutcome::UnsafeName, {}};
    if (!Enter(ftp, JoinXboxPath(GamesFolder(ftp), name)))
        return {XboxGameOutcome::NoSuchGame, {}};
    try {
        // The command names default.xbe without a path, so it depends on the game's folder having
        // just been entered.
        ftp.GetConnection()->Command("execute default.xbe");
    } catch (const InternetException& error) {
        return {XboxGameOutcome::Refused, error.GetErrorMessage()};
    }
    return {XboxGameOutcome::Done, {}};
}
