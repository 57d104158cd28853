#include "copyjob/CopyPlan.h"

#include "ftp/EntryName.h"
#include "platform/fs/LocalPath.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <strings.h>

namespace {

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
    return at == 0 ? std::string(1, separator) : path.substr(0, at);
}

PlanRefusal NameRefusal(const PlannedGame& game)
{
    if (!IsSafeEntryName(game.Name))
        return PlanRefusal::UnsafeName;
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
    const std::string tail = name.size() < 4 ? name : name.substr(name.size() - 4);
    return strcasecmp(tail.c_str(), ".iso") == 0;
}

std::string JoinXboxPath(const std::string& folder, const std::string& name)
{
    return (folder == "/" ? std::string("/") : folder + "/") + name;
}

std::string DestinationName(const PlannedGame& game)
{
    if (game.Direction == CopyDirection::ToXbox && game.Kind == GameKind::Image)
        return game.Name.size() >= 4 ? game.Name.substr(0, game.Name.size() - 4) : std::string();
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
            game.Kind = GameKind::Image;
            game.Destination = JoinXboxPath(xboxDirectory, DestinationName(game));
        }
    } else {
        game.Source = xboxPath;
        game.Destination = localPath;
    }
    return game;
}

PlanOutcome PlanUpload(const std::string& localPath, const std::string& xboxDirectory, uint64_t size)
{
    const std::string path = TrimTrailingSeparators(localPath);
    PlanOutcome outcome;
    outcome.Game = PlanGame(CopyDirection::ToXbox, LastPart(path, LocalSeparator), ParentOf(path, LocalSeparator),
                            xboxDirectory, size);
    outcome.Game.Source = path;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        outcome.Refusal = PlanRefusal::Missing;
        outcome.SystemText = std::strerror(errno);
        return outcome;
    }
    // A folder is a folder game whatever its name; a file only as an image.
    if (S_ISDIR(info.st_mode)) {
        outcome.Game.Kind = GameKind::Folder;
        outcome.Game.Destination = JoinXboxPath(xboxDirectory, outcome.Game.Name);
    } else if (!S_ISREG(info.st_mode) || outcome.Game.Kind != GameKind::Image) {
        outcome.Refusal = PlanRefusal::NotAGame;
        return outcome;
    }
    outcome.Refusal = NameRefusal(outcome.Game);
    return outcome;
}

PlanOutcome PlanDownload(const std::string& name, const std::string& xboxDirectory,
                         const std::string& localDirectory, uint64_t size)
{
    PlanOutcome outcome;
    outcome.Game = PlanGame(CopyDirection::FromXbox, name, localDirectory, xboxDirectory, size);
    outcome.Refusal = NameRefusal(outcome.Game);
    return outcome;
}
