/*
 * Works out where one listed game is read from and written to in either copy direction, and sums
 * listed sizes for a whole plan.
 */
#include "copyjob/CopyPlan.h"

#include "platform/fs/LocalPath.h"

#include <cctype>

namespace {

bool EndsInIso(const std::string& name)
{
    static const char suffix[] = ".iso";
    // A shorter name is kept whole, because size() - 4 would wrap around and make substr throw;
    // the length test then rejects it.
    const std::string tail = name.size() < 4 ? name : name.substr(name.size() - 4);
    if (tail.size() != 4)
        return false;
    // The cast matters: tolower is undefined for a negative char other than EOF.
    for (std::size_t i = 0; i < 4; ++i)
        if (std::tolower(static_cast<unsigned char>(tail[i])) != suffix[i])
            return false;
    return true;
}

} // namespace

uint64_t CopyPlan::TotalBytes() const
{
    uint64_t total = 0;
    for (const PlannedGame& game : Games)
        total += game.Size;
    return total;
}

PlannedGame PlanGame(CopyDirection direction, const std::string& name, const std::string& localDirectory,
                     const std::string& xboxDirectory, uint64_t size)
{
    PlannedGame game;
    game.Name = name;
    game.Direction = direction;
    game.Size = size;
    const std::string localPath = JoinLocalPath(localDirectory, name);
    const std::string xboxPath = xboxDirectory + "/" + name;
    if (direction == CopyDirection::ToXbox) {
        game.Source = localPath;
        game.Destination = xboxPath;
        if (EndsInIso(name)) {
            game.Kind = GameKind::Image;
            // Cannot underflow, as EndsInIso found four characters at the end: "/games/Demo.iso"
            // becomes "/games/Demo".
            game.Destination.resize(game.Destination.size() - 4);
        }
    } else {
        game.Source = xboxPath;
        game.Destination = localPath;
    }
    return game;
}
