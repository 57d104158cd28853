/*
 * Plans single games for a copy job, giving each its source, destination and kind, or a refusal.
 * PlanUpload and PlanDownload both begin with PlanGame, which works from the name alone.
 * PlanUpload then looks at the local disk and corrects that first guess by what it finds there. A
 * game that meets no earlier refusal ends in NameRefusal, which judges its final name. No state is
 * kept between calls.
 */
#include "copyjob/CopyPlan.h"

#include "ftp/EntryName.h"
#include "platform/fs/LocalPath.h"
#include "xiso/ImagePartNames.h"

#include <dirent.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <strings.h>

namespace {

// Separators at the end go first, so "/games/Harbor/" gives "Harbor". A lone "/" is kept by the
// size test and gives "", which PlanUpload ends up refusing as an unsafe name.
std::string LastPart(std::string path, char separator)
{
    while (path.size() > 1 && path.back() == separator)
        path.pop_back();
    const std::size_t at = path.rfind(separator);
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::string ParentOf(const std::string& path, char separator)
{
    const std::size_t at = path.rfind(separator);
    if (at == std::string::npos)
        return std::string();
    // For "/Harbor" the parent is "/", not "", because SetPartNamed takes an empty folder as the
    // current directory.
    return at == 0 ? std::string(1, separator) : path.substr(0, at);
}

PlanRefusal NameRefusal(const PlannedGame& game)
{
    if (!IsSafeEntryName(game.Name))
        return PlanRefusal::UnsafeName;
    // An image called ".iso" has nothing left once its suffix is dropped, and its destination
    // would be the games folder itself.
    if (game.Kind == GameKind::Image && DestinationName(game).empty())
        return PlanRefusal::ImageWithoutName;
    return PlanRefusal::None;
}

} // namespace

uint64_t CopyPlan::TotalBytes() const
{
    uint64_t total = 0;
    for (const PlannedGame& game : Games)
        total = game.Size > UINT64_MAX - total ? UINT64_MAX : total + game.Size;  // stops at the top, never wraps
    return total;
}

bool IsImageName(const std::string& name)
{
    return HasImageSuffix(name);
}

std::string ImageGameName(const std::string& fileName)
{
    // Parts are looked for before plain suffixes: "Game.2.cso" ends in ".cso" too and would
    // otherwise become "Game.2" instead of "Game".
    if (const auto part = ParseImagePartName(fileName))
        return part->Base;
    if (IsImageName(fileName))
        return fileName.size() >= 4 ? fileName.substr(0, fileName.size() - 4) : std::string();
    return fileName;
}

std::string JoinXboxPath(const std::string& folder, const std::string& name)
{
    return (folder == "/" ? std::string("/") : folder + "/") + name;
}

std::string DestinationName(const PlannedGame& game)
{
    // Only an uploaded image loses its suffix. A folder downloaded as "Demo.iso" keeps that name.
    if (game.Direction == CopyDirection::ToXbox && game.Kind == GameKind::Image)
        return ImageGameName(game.Name);
    return game.Name;
}

PlannedGame PlanGame(CopyDirection direction, const std::string& name, const std::string& localDirectory,
                     const std::string& xboxDirectory, uint64_t size)
{
    PlannedGame game;
    game.Name = name;
    game.Direction = direction;
    game.Size = size;
    const std::string localPath = JoinLocalPath(localDirectory, name);
    const std::string xboxPath = JoinXboxPath(xboxDirectory, name);
    if (direction == CopyDirection::ToXbox) {
        game.Source = localPath;
        game.Destination = xboxPath;
        if (IsImageName(name)) {
            // Kind has to be set before DestinationName is called, which strips the suffix only
            // from a game marked as an image.
            game.Kind = GameKind::Image;
            game.Destination = JoinXboxPath(xboxDirectory, DestinationName(game));
        }
    } else {
        game.Source = xboxPath;
        game.Destination = localPath;
    }
    return game;
}

namespace {

// The first part of the set called name in folder, by the names there
// ("" when the folder holds no part of that name).
std::string SetPartNamed(const std::string& folder, const std::string& name)
{
    std::string first;
    unsigned lowest = 0;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return first;
    while (const dirent* entry = ::readdir(dir)) {
        const auto part = ParseImagePartName(entry->d_name);
        // readdir promises no order, so the lowest number seen so far is kept: "Game.2.cso"
        // followed by "Game.1.cso" ends with the latter. The empty test lets the first match in
        // whatever its number.
        if (part && part->Base == name && (first.empty() || part->Number < lowest)) {
            first = entry->d_name;
            lowest = part->Number;
        }
    }
    ::closedir(dir);
    return first;
}

} // namespace

PlanOutcome PlanUpload(const std::string& localPath, const std::string& xboxDirectory, uint64_t size)
{
    std::string path = TrimTrailingSeparators(localPath);
    const std::string parent = ParentOf(path, LocalSeparator);
    PlanOutcome outcome;
    outcome.Game = PlanGame(CopyDirection::ToXbox, LastPart(path, LocalSeparator), parent, xboxDirectory, size);
    outcome.Game.Source = path;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // Saved at once, since the directory search below may overwrite errno. The text of a
        // refusal thus tells of the path the caller gave, not of the search.
        const int error = errno;
        // A set by its name.
        const std::string part = error == ENOENT ? SetPartNamed(parent, outcome.Game.Name) : std::string();
        if (part.empty() || ::stat(JoinLocalPath(parent, part).c_str(), &info) != 0) {
            outcome.Refusal = PlanRefusal::Missing;
            outcome.SystemText = std::strerror(error);
            return outcome;
        }
        path = JoinLocalPath(parent, part);
        outcome.Game.Source = path;
    }
    // A folder is a folder game whatever its name; a file only as an image.
    const std::string fileName = LastPart(path, LocalSeparator);
    if (S_ISDIR(info.st_mode)) {
        // PlanGame takes a folder called "Demo.iso" for an image bound for "Demo", so both kind
        // and destination are set again here.
        outcome.Game.Kind = GameKind::Folder;
        outcome.Game.Destination = JoinXboxPath(xboxDirectory, outcome.Game.Name);
    } else if (!S_ISREG(info.st_mode) || (!IsImageName(fileName) && !HoldsImage(path))) {
        outcome.Refusal = PlanRefusal::NotAGame;
        return outcome;
    } else {
        // A part stands for its set, which is copied under the set's name.
        const auto part = ParseImagePartName(fileName);
        outcome.Game.Kind = GameKind::Image;
        // The name must change before the destination is built from it: "Game.2.cso" becomes
        // "Game" and arrives in the folder "Game".
        if (part)
            outcome.Game.Name = part->Base;
        outcome.Game.Destination = JoinXboxPath(xboxDirectory, DestinationName(outcome.Game));
        // Only a part has its set inspected. Problems other than the three tested below do not
        // refuse the plan.
        const ImageSourceLayout layout = part ? InspectImageSource(path) : ImageSourceLayout{};
        if (layout.Problem == ImageSourceProblem::MissingPart || layout.Problem == ImageSourceProblem::PartsDoNotFit ||
            (part && layout.Problem == ImageSourceProblem::BadHeader)) {
            outcome.Refusal = PlanRefusal::BrokenSet;
            outcome.SetProblem = layout.Problem;
            outcome.Part = layout.Part;
            return outcome;
        }
    }
    outcome.Refusal = NameRefusal(outcome.Game);
    return outcome;
}

PlanOutcome PlanDownload(const std::string& name, const std::string& xboxDirectory,
                         const std::string& localDirectory, uint64_t size)
{
    PlanOutcome outcome;
    // The kind stays Folder for a download, so an unsafe name is the only refusal possible. The
    // local disk is not looked at.
    outcome.Game = PlanGame(CopyDirection::FromXbox, name, localDirectory, xboxDirectory, size);
    outcome.Refusal = NameRefusal(outcome.Game);
    return outcome;
}
